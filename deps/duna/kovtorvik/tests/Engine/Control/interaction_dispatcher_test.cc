/*
 * Checks how the dispatcher keeps its input areas in two lists: ordered areas, sorted by a key,
 * and default areas, added without rectangle or order. Adjusting an area edits its ordered entry
 * or moves it over from the defaults, and removing works on either list. Areas are handed over as
 * raw pointers to objects on the test's stack.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Control/InteractionDispatcher.h"
#include "torvik_test_util.h"

namespace Torvik {
namespace interaction_dispatcher_test {

// No input is sent in these tests and only the address of an area counts, so the handlers stay
// empty.
class TestArea : public InteractionArea {
 public:
  void OnInputEvent(const InputEvent&) override {}
  void Activate() override { active = true; }
  void DeActivate() override { active = false; }
  bool IsActivated() override { return active; }
  void OnFrame() override {}
  bool active = false;
};

// Reduces the entries to their pointers, so one comparison checks both content and order.
std::vector<InteractionArea*> ordered(const InteractionDispatcher& d) {
  std::vector<InteractionArea*> out;
  for (const auto& info : d.Areas()) out.push_back(info.area);
  return out;
}

TEST(InteractionDispatcher, OrderedAreasKeepInsertionOrderOnEqualKeys) {
  TestArea a, b, c, d;
  InteractionDispatcher disp;
  disp.AddInteractionArea(&a, glm::vec4(0, 0, 10, 10), 1);
  disp.AddInteractionArea(&b, glm::vec4(0, 0, 20, 20), 1);
  disp.AddInteractionArea(&c, glm::vec4(0, 0, 30, 30), 0);
  disp.AddInteractionArea(&d, glm::vec4(0, 0, 40, 40), 5);
  // c comes third but has the lowest key and goes to the front. a and b share key 1, so b is
  // placed behind a.
  EXPECT_EQ(ordered(disp), (std::vector<InteractionArea*>{&c, &a, &b, &d}));

  // Adjusting an ordered area changes it in place.
  disp.AdjustInteractionArea(&a, glm::vec4(1, 2, 3, 4), 9);
  // Sorting again by the new key 9 would have put a behind d with its 5.
  EXPECT_EQ(ordered(disp), (std::vector<InteractionArea*>{&c, &a, &b, &d}));
  EXPECT_EQ(disp.Areas()[1].order, 9);
  EXPECT_EQ(disp.Areas()[1].rect, glm::vec4(1, 2, 3, 4));

  disp.RemoveInteractionArea(&b);
  EXPECT_EQ(ordered(disp), (std::vector<InteractionArea*>{&c, &a, &d}));
  // A second removal finds nothing and leaves the list as it was.
  disp.RemoveInteractionArea(&b);  // registered nowhere
  EXPECT_EQ(ordered(disp), (std::vector<InteractionArea*>{&c, &a, &d}));
}

TEST(InteractionDispatcher, AdjustedDefaultAreaBecomesOrdered) {
  TestArea a, b, x;
  InteractionDispatcher disp;
  disp.AddDefaultInteractionArea(&a);
  disp.AddDefaultInteractionArea(&b);
  disp.AddInteractionArea(&x, glm::vec4(0.0f), 2);
  // a leaves the defaults and is inserted behind x, which already holds the same key 2.
  disp.AdjustInteractionArea(&a, glm::vec4(5, 5, 5, 5), 2);
  ASSERT_EQ(disp.DefaultAreas().Size(), 1);
  EXPECT_EQ(disp.DefaultAreas()[0], &b);
  EXPECT_EQ(ordered(disp), (std::vector<InteractionArea*>{&x, &a}));
  disp.RemoveInteractionArea(&a);
  EXPECT_EQ(ordered(disp), (std::vector<InteractionArea*>{&x}));
  disp.RemoveInteractionArea(&b);
  EXPECT_EQ(disp.DefaultAreas().Size(), 0);
}

TEST(InteractionDispatcher, AdjustingAnUnknownAreaWarns) {
  TestArea a;
  InteractionDispatcher disp;
  testing::internal::CaptureStdout();
  disp.AdjustInteractionArea(&a, glm::vec4(1, 2, 3, 4), 7);
  const std::string out = testing::internal::GetCapturedStdout();
  char addr[32];
  // The pointer is formatted at run time because its value changes between runs.
  snprintf(addr, sizeof(addr), "%p", static_cast<void*>(&a));
  EXPECT_EQ(out, std::string("InteractionDispatcher no area: ") + addr +
                     " in dispatcher, adjust does nothing(vec4(1.000000, 2.000000, 3.000000, 4.000000), 7)\n");
  // The unknown area is not added by the attempt either.
  EXPECT_EQ(disp.Areas().Size(), 0);
}

TEST(InteractionDispatcherDeath, DuplicateDefaultArea) {
  TestArea a;
  InteractionDispatcher disp;
  disp.AddDefaultInteractionArea(&a);
  EXPECT_TORVIK_DEATH(disp.AddDefaultInteractionArea(&a), "TORVIK ASSERT: !IsRepeatedArea\\(area\\)");
  // The duplicate check covers both lists, so a default area is refused as an ordered one too. The
  // parentheses are escaped because the text is matched as a pattern.
  EXPECT_TORVIK_DEATH(disp.AddInteractionArea(&a, glm::vec4(0.0f), 0), "TORVIK ASSERT: !IsRepeatedArea\\(area\\)");
}

}  // namespace interaction_dispatcher_test
}  // namespace Torvik
