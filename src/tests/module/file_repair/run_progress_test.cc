// The container repair's share of a run's progress, against the run's composition: each group a
// whole hundredth share of 100, the engine's percent a hundredth of it, truncated.
#include <gtest/gtest.h>

#include "module/file_repair/run_progress.h"

namespace repair {
namespace {

TEST(RunProgressTest, ContainerRepairProgressIsTheEnginesPercentOfItsGroupsShare) {
  struct Case {
    int percent, finished, groups, expected;
  };
  const Case cases[] = {
      {0, 0, 1, 0},    {29, 0, 1, 29},  {57, 0, 1, 57},  {58, 0, 1, 58},  {99, 0, 1, 99},
      {58, 0, 2, 29},  {59, 0, 2, 29},  {16, 1, 2, 58},  {82, 1, 2, 91},  {99, 1, 2, 99},
      {50, 1, 3, 49},  {99, 2, 3, 98},  {99, 99, 100, 99}, {50, 0, 101, 0}, {50, 0, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Mp4Progress(c.percent, c.finished, c.groups), c.expected)
        << c.percent << " % of group " << c.finished + 1 << " of " << c.groups;
}

}  // namespace
}  // namespace repair
