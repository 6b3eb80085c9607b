/*
 * Tests the bookkeeping that maps locators to resource ids and removes ids by label. Small cases
 * with hand-made ids fix the rules for lookup, removal order, shared shaders and repeated names,
 * and a seeded random run then holds the registry against a plain vector that follows the same
 * rules. The last tests cover the container's label stack from Setup() to Discard(). Removal order
 * is part of what is tested, so comparisons go by position.
 */
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Gfx/GfxResourceType.h"
#include "Resource/Locator.h"
#include "Resource/ResourceContainerBase.h"
#include "Resource/ResourceRegistry.h"
#include "torvik_test_util.h"

namespace Torvik {
namespace {

// The type matters to Remove(), which treats shared shaders differently, so the default is a
// texture.
Id makeId(uint16_t slot, uint32_t stamp, GfxResourceType::Code type = GfxResourceType::Texture) {
  return Id(slot, stamp, static_cast<Id::TypeT>(type));
}

TEST(Locator, Equality) {
  // The std::string copy has another address than the literal, so this holds only if characters
  // are compared, not pointers.
  EXPECT_TRUE(Locator("tex") == Locator(std::string("tex").c_str()));
  EXPECT_EQ(Locator("tex").Signature(), 0xFFFFFFFEu);
  EXPECT_EQ(Locator::NonShared().Signature(), 0xFFFFFFFFu);
  EXPECT_TRUE(Locator("") == Locator(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(Locator("tex") == Locator("mesh"));
  EXPECT_FALSE(Locator("") == Locator::NonShared()) << "signatures differ";
  EXPECT_TRUE(Locator("a") < Locator::NonShared());
}

struct RegistryFixture : testing::Test {
  ResourceRegistry reg;
  void SetUp() override { reg.Setup(4); }
};

TEST_F(RegistryFixture, LookupFindsSharedOnly) {
  EXPECT_FALSE(reg.Lookup(Locator("never")).IsValid());
  reg.Add(Locator::NonShared(), makeId(0, 1), 0);
  reg.Add(Locator("named"), makeId(1, 2), 0);
  // The unshared entry was added, yet its locator finds nothing; such a resource is reachable only
  // through its id.
  EXPECT_FALSE(reg.Lookup(Locator::NonShared()).IsValid());
  EXPECT_EQ(reg.Lookup(Locator("named")), makeId(1, 2));
  // An id may be registered once, even if the second locator differs.
  EXPECT_TORVIK_DEATH(reg.Add(Locator("other"), makeId(1, 2), 0), "TORVIK ASSERT: !this->idIndexMap.Contains\\(id\\)");
}

// Removal runs from the last entry to the first and fills each gap with the last entry. From [a,
// b, c], label 5 takes c, keeps b, then takes a and moves b to index 0, which gives the order c,
// a.
TEST_F(RegistryFixture, RemoveByLabel) {
  const Id a = makeId(0, 10), b = makeId(1, 11), c = makeId(2, 12);
  reg.Add(Locator("A"), a, 5);
  reg.Add(Locator("B"), b, 6);
  reg.Add(Locator("C"), c, 5);
  Array<Id> removed = reg.Remove(5);
  ASSERT_EQ(removed.Size(), 2);
  EXPECT_EQ(removed[0], c);
  EXPECT_EQ(removed[1], a);
  ASSERT_EQ(reg.NumEntries(), 1);
  EXPECT_EQ(reg.EntryAt(0).id, b);
  EXPECT_EQ(reg.Lookup(Locator("B")), b);
  EXPECT_FALSE(reg.Lookup(Locator("A")).IsValid());
  EXPECT_TRUE(reg.Contains(b));
  EXPECT_FALSE(reg.Contains(a));
  EXPECT_EQ(reg.Remove(5).Size(), 0);
}

// Removing by one label skips a shader that was added under a shared locator, though its label
// matches; the unshared shader with that label goes.
TEST_F(RegistryFixture, SharedShaderGoesOnlyWithAllLabels) {
  const Id shared = makeId(0, 1, GfxResourceType::Shader);
  const Id own = makeId(1, 2, GfxResourceType::Shader);
  reg.Add(Locator("prog"), shared, 5);
  reg.Add(Locator::NonShared(), own, 5);
  Array<Id> removed = reg.Remove(5);
  ASSERT_EQ(removed.Size(), 1);
  EXPECT_EQ(removed[0], own);
  EXPECT_EQ(reg.Lookup(Locator("prog")), shared);
  removed = reg.Remove(AllResourceLabels);
  ASSERT_EQ(removed.Size(), 1);
  EXPECT_EQ(removed[0], shared);
  EXPECT_EQ(reg.NumEntries(), 0);
}

// Both entries are kept and the later one answers lookups. Removing label 2 leaves the label 1
// entry registered, but the name no longer finds it.
TEST_F(RegistryFixture, SecondSharedEntryOfOneName) {
  reg.Add(Locator("dup"), makeId(0, 1), 1);
  reg.Add(Locator("dup"), makeId(1, 2), 2);
  EXPECT_EQ(reg.NumEntries(), 2);
  EXPECT_EQ(reg.Lookup(Locator("dup")), makeId(1, 2));
  reg.Remove(2);
  EXPECT_FALSE(reg.Lookup(Locator("dup")).IsValid()) << "every pair of the locator goes";
}

// Seeded adds and removals against a plain list of entries: removal order,
// what stays, and lookups of the survivors.
TEST(ResourceRegistry, RandomOperationsMatchAPlainModel) {
  // std::mt19937 gives the same sequence for a seed on every platform, so the seed and step in a
  // failure message are enough to repeat it.
  for (uint32_t seed : {11u, 12u, 13u}) {
    std::mt19937 rng(seed);
    ResourceRegistry reg;
    reg.Setup(8);
    struct ModelEntry {
      std::string name;  // empty: not shared
      Id id;
      ResourceLabel label;
      bool sharedShader;
    };
    std::vector<ModelEntry> model;
    uint32_t stamp = 0;
    for (int step = 0; step < 1500; step++) {
      // About four steps in five add, so the registry grows between removals.
      if (rng() % 5 != 0) {
        auto type = static_cast<GfxResourceType::Code>(rng() % GfxResourceType::NumResourceTypes);
        bool shared = rng() % 2 == 0;
        // The stamp makes each name unique, which keeps repeated names, where lookups behave
        // differently, out of the model.
        std::string name = shared ? "r" + std::to_string(stamp) : "";
        // Stamps stay below 1500, so the 16-bit slot does not wrap and no id repeats; a repeated
        // id would trip the assert in Add().
        Id id = makeId(static_cast<uint16_t>(stamp & 0xFFFF), stamp, type);
        stamp++;
        ResourceLabel label = rng() % 6;
        reg.Add(shared ? Locator(name.c_str()) : Locator::NonShared(), id, label);
        model.push_back({name, id, label, shared && type == GfxResourceType::Shader});
      } else {
        ResourceLabel label = rng() % 10 == 0 ? AllResourceLabels : rng() % 6;
        std::vector<Id> expected;
        // Going backwards makes the swap safe: the entry moved into slot i comes from a higher
        // index and has already been examined. A forward loop would skip it.
        for (int i = static_cast<int>(model.size()) - 1; i >= 0; i--) {
          bool match = label == AllResourceLabels || (model[i].label == label && !model[i].sharedShader);
          if (!match) continue;
          expected.push_back(model[i].id);
          model[i] = model.back();
          model.pop_back();
        }
        Array<Id> removed = reg.Remove(label);
        ASSERT_EQ(removed.Size(), static_cast<int32_t>(expected.size())) << "seed " << seed << " step " << step;
        for (size_t i = 0; i < expected.size(); i++) ASSERT_EQ(removed[static_cast<int32_t>(i)], expected[i]);
      }
      ASSERT_EQ(reg.NumEntries(), static_cast<int32_t>(model.size()));
      for (size_t i = 0; i < model.size(); i++) {
        ASSERT_EQ(reg.EntryAt(static_cast<int32_t>(i)).id, model[i].id);
        // Looks up about one in eight named survivors. The draw comes from the same generator, so
        // changing this condition changes all later steps of the run.
        if (!model[i].name.empty() && rng() % 8 == 0) {
          ASSERT_EQ(reg.Lookup(Locator(model[i].name.c_str())), model[i].id) << "seed " << seed << " step " << step;
        }
      }
    }
  }
}

TEST(ResourceContainerBase, LabelStack) {
  ResourceContainerBase c;
  EXPECT_FALSE(c.IsValid());
  c.Setup(256, 256);
  EXPECT_TRUE(c.IsValid());
  EXPECT_TRUE(c.Registry().IsValid());
  // Setup() leaves a default label on the stack, so peeking works before the first push.
  EXPECT_EQ(c.PeekLabel(), 0xFFFFFFFDu);
  // Pushing without an argument generates labels counting up from 0; the explicit 77 below is used
  // as given.
  EXPECT_EQ(c.PushLabel(), 0u);
  EXPECT_EQ(c.PushLabel(), 1u);
  EXPECT_EQ(c.PopLabel(), 1u);
  EXPECT_EQ(c.PeekLabel(), 0u);
  c.PushLabel(77);
  EXPECT_EQ(c.PeekLabel(), 77u);
  EXPECT_EQ(c.PopLabel(), 77u);
  EXPECT_EQ(c.PopLabel(), 0u);
  // Only the default label is left by now, and Discard() drops that too, so peeking and popping
  // hit the empty-stack assert.
  c.Discard();
  EXPECT_FALSE(c.IsValid());
  EXPECT_EQ(c.LabelStackSize(), 0);
  EXPECT_TORVIK_DEATH(c.PeekLabel(), "TORVIK ASSERT: \\(this->start != this->end\\) && this->buf");
  EXPECT_TORVIK_DEATH(c.PopLabel(), "TORVIK ASSERT: \\(this->start != this->end\\) && this->buf");
}

TEST(ResourceContainerBase, DiscardRightAfterSetup) {
  ResourceContainerBase c;
  c.Setup(4, 4);
  c.Discard();
  EXPECT_EQ(c.LabelStackSize(), 0);
  EXPECT_FALSE(c.Registry().IsValid());
}

}  // namespace
}  // namespace Torvik
