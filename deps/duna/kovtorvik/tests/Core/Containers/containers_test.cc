/*
 * Tests the Array, Map, Set and Buffer containers for growth, ordering and their assertions. Fixed
 * cases pin down capacities and the place of equal keys. Seeded random runs apply the same
 * operations to a container and to a standard library model, then compare the contents.
 */
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Containers/Array.h"
#include "Core/Containers/Buffer.h"
#include "Core/Containers/Map.h"
#include "Core/Containers/Set.h"
#include "torvik_test_util.h"

namespace Torvik {
namespace {

TEST(Array, GrowthSteps) {
  struct Case {
    int32_t capacity;
    int32_t grown;
  };
  // The step is 16 from capacities 0, 16 and 32, and 65536 from 200000, the two bounds passed to
  // Amount below.
  for (Case c : {Case{0, 16}, Case{16, 32}, Case{32, 48}, Case{200000, 265536}}) {
    Array<int> a;
    if (c.capacity > 0) a.Reserve(c.capacity);
    ASSERT_EQ(a.Capacity(), c.capacity);
    // Fills the array to its capacity, so the next Add has to grow it.
    for (int32_t i = 0; i < c.capacity; i++) a.Add(i);
    a.Add(-1);
    EXPECT_EQ(a.Capacity(), c.grown) << "from " << c.capacity;
    EXPECT_EQ(a.Size(), c.capacity + 1);
    EXPECT_EQ(a.Back(), -1);
  }
  EXPECT_EQ(ContainerGrowth::Amount(200000, 16, 65536), 65536);
}

// A unique_ptr cannot be copied, so growing has to move the elements. Forty adds go through the
// capacities 16, 32 and 48.
TEST(Array, MovesElementsWhenGrowing) {
  Array<std::unique_ptr<std::string>> a;
  for (int i = 0; i < 40; i++) a.Add(std::make_unique<std::string>(std::to_string(i)));
  for (int i = 0; i < 40; i++) ASSERT_EQ(*a[i], std::to_string(i));
  EXPECT_EQ(*a.PopBack(), "39");
  EXPECT_EQ(a.Size(), 39);
}

TEST(Array, EmptyBackIsAnAssertion) {
  Array<int> a;
  EXPECT_TORVIK_DEATH(a.Back(), "TORVIK ASSERT: \\(this->start != this->end\\) && this->buf");
  EXPECT_TORVIK_DEATH(a.PopBack(), "TORVIK ASSERT: \\(this->start != this->end\\) && this->buf");
  // The const reference selects the const overload of Back, which has to make the same check.
  const Array<int>& ca = a;
  EXPECT_TORVIK_DEATH(ca.Back(), "TORVIK ASSERT: \\(this->start != this->end\\) && this->buf");
}

TEST(Map, OrderAndEqualKeys) {
  Map<int, std::string> m;
  m.Add(5, "five");
  m.Add(7, "seven");
  m.Add(6, "six");
  ASSERT_EQ(m.Size(), 3);
  EXPECT_EQ(m.KeyAtIndex(0), 5);
  EXPECT_EQ(m.KeyAtIndex(1), 6);
  EXPECT_EQ(m.KeyAtIndex(2), 7);
  // The new pair takes index 0 and pushes the older 5 to index 1. Erase(5) then removes both,
  // leaving 6 and 7.
  m.Add(5, "second five");
  EXPECT_EQ(m.ValueAtIndex(0), "second five");
  EXPECT_EQ(m.ValueAtIndex(1), "five");
  EXPECT_EQ(m.FindIndex(5), 0);
  m.Erase(5);
  EXPECT_EQ(m.Size(), 2);
  EXPECT_FALSE(m.Contains(5));
  EXPECT_EQ(m.FindIndex(4), InvalidIndex);
}

TEST(Map, ReserveLeavesHalfInFront) {
  Map<int, int> m;
  m.Reserve(10);
  EXPECT_EQ(m.Capacity(), 10);
  m.Add(1, 1);
  // Of the ten reserved slots five lie in front, and the first Add uses none of them.
  EXPECT_EQ(m.FrontSpare(), 5);
}

// Seeded random adds and erases, equal keys included, against std::multimap
// (a new pair goes before its equals, as an insert hinted at the lower bound).
TEST(Map, RandomOperationsMatchMultimap) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    std::mt19937 rng(seed);
    Map<int, int> m;
    std::multimap<int, int> model;
    for (int step = 0; step < 4000; step++) {
      // With just 64 keys, equal keys pile up between erases, which come in about one step of
      // four.
      int key = static_cast<int>(rng() % 64);
      if (rng() % 4 == 0) {
        m.Erase(key);
        model.erase(key);
      } else {
        // The step number is the value, so pairs with equal keys can be told apart and their order
        // checked.
        m.Add(key, step);
        model.emplace_hint(model.lower_bound(key), key, step);
      }
      ASSERT_EQ(m.Size(), static_cast<int32_t>(model.size()));
      // The full walk is made at every 97th step and after the last nine; the size is compared at
      // each step.
      if (step % 97 == 0 || step > 3990) {
        int32_t i = 0;
        for (const auto& kv : model) {
          ASSERT_EQ(m.KeyAtIndex(i), kv.first) << "seed " << seed << " step " << step;
          ASSERT_EQ(m.ValueAtIndex(i), kv.second) << "seed " << seed << " step " << step;
          i++;
        }
        int probe = static_cast<int>(rng() % 64);
        ASSERT_EQ(m.Contains(probe), model.count(probe) > 0);
      }
    }
  }
}

TEST(Set, RandomOperationsMatchStdSet) {
  for (uint32_t seed : {7u, 8u}) {
    std::mt19937 rng(seed);
    Set<int> s;
    std::set<int> model;
    for (int step = 0; step < 3000; step++) {
      int value = static_cast<int>(rng() % 500);
      // Inserting a value twice ends the program, so the model decides whether to insert or erase.
      if (model.count(value)) {
        s.Erase(value);
        model.erase(value);
      } else {
        s.Insert(value);
        model.insert(value);
      }
      ASSERT_EQ(s.Size(), static_cast<int32_t>(model.size()));
    }
    int32_t i = 0;
    for (int v : model) ASSERT_EQ(s.ValueAtIndex(i++), v);
  }
}

TEST(Set, DuplicateInsertEnds) {
  Set<int> s;
  s.Insert(3);
  EXPECT_TORVIK_DEATH(s.Insert(3), "Trying to insert duplicate element!");
}

TEST(Buffer, AppendGrowsExactly) {
  Buffer b;
  // Adding zero bytes returns null and allocates no block, which is why Data() asserts afterwards.
  EXPECT_EQ(b.Add(0), nullptr);
  EXPECT_EQ(b.Size(), 0);
  EXPECT_EQ(b.Capacity(), 0);
  EXPECT_TORVIK_DEATH(b.Data(), "TORVIK ASSERT: this->data");
  uint8_t* p = b.Add(3);
  p[0] = 1, p[1] = 2, p[2] = 3;
  // The second Add may move the block, so p is not used after it. Capacity goes from 3 to exactly
  // 5.
  uint8_t* q = b.Add(2);
  q[0] = 4, q[1] = 5;
  EXPECT_EQ(b.Size(), 5);
  EXPECT_EQ(b.Capacity(), 5);
  for (int i = 0; i < 5; i++) EXPECT_EQ(b.Data()[i], i + 1);
}

}  // namespace
}  // namespace Torvik
