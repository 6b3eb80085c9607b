/*
 * Feeds sequences of scales to a manager and compares the pair of counts each frame yields.
 * Results depend on the carry, so every case starts with a new manager and the order of scales
 * within a case matters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "frame_scale_manager.h"

namespace wrex {
namespace {

struct Counts {
  int insert, discard;
  bool operator==(const Counts& o) const { return insert == o.insert && discard == o.discard; }
};
// Lets a failed comparison print the counts as readable pairs.
std::ostream& operator<<(std::ostream& os, const Counts& c) { return os << "(" << c.insert << "," << c.discard << ")"; }

std::vector<Counts> Feed(FrameScaleManager& m, const std::vector<double>& scales) {
  std::vector<Counts> out;
  for (double s : scales) {
    // HandleFrameScale writes at most one of the two, so both must start at -1 for every frame.
    Counts c{-1, -1};
    m.HandleFrameScale(s, c.insert, c.discard);
    out.push_back(c);
  }
  return out;
}

// At 0.4 one output frame stands for 1 / 0.4 = 2.5 source frames: the first call gives 2 and keeps
// 0.5, the second fills the carry and gives 3.
TEST(FrameScaleManagerTest, FractionsCarryOverFromFrameToFrame) {
  const struct {
    const char* name;
    std::vector<double> scales;
    std::vector<Counts> expected;
  } cases[] = {
      {"2.5 slow", {2.5, 2.5, 2.5, 2.5}, {{2, -1}, {3, -1}, {2, -1}, {3, -1}}},
      {"1.5 slow", {1.5, 1.5, 1.5, 1.5}, {{-1, -1}, {2, -1}, {-1, -1}, {2, -1}}},
      {"3 slow", {3, 3}, {{3, -1}, {3, -1}}},
      {"0.4 fast", {0.4, 0.4, 0.4, 0.4}, {{-1, 2}, {-1, 3}, {-1, 2}, {-1, 3}}},
      // 1 / 0.75 = 1.333...: the third carry reaches 1 within the tolerance.
      {"0.75 fast", {0.75, 0.75, 0.75, 0.75, 0.75, 0.75}, {{-1, -1}, {-1, -1}, {-1, 2}, {-1, -1}, {-1, -1}, {-1, 2}}},
      {"0.5 fast", {0.5, 0.5}, {{-1, 2}, {-1, 2}}},
      {"one within the tolerance", {1.0000005, 0.9999995, 1.0}, {{-1, -1}, {-1, -1}, {-1, -1}}},
      // A change of direction drops the other carry.
      {"fast then slow", {0.4, 1.5, 1.5}, {{-1, 2}, {-1, -1}, {2, -1}}},
      {"slow then fast", {1.5, 0.4, 0.4}, {{-1, -1}, {-1, 2}, {-1, 3}}},
  };
  for (const auto& c : cases) {
    FrameScaleManager m;
    EXPECT_EQ(Feed(m, c.scales), c.expected) << c.name;
  }
}

TEST(FrameScaleManagerTest, ResetClearsBothCarries) {
  FrameScaleManager m;
  Feed(m, {2.5});  // carry 0.5
  m.Reset(0, 100);
  // Had the carry of 0.5 survived, the first count would be 3 instead of 2.
  EXPECT_EQ(Feed(m, {2.5, 2.5}), (std::vector<Counts>{{2, -1}, {3, -1}}));
  Feed(m, {0.4});  // carry 0.5
  m.Reset(1, 200);
  EXPECT_EQ(Feed(m, {0.4, 0.4}), (std::vector<Counts>{{-1, 2}, {-1, 3}}));
}

TEST(FrameScaleManagerTest, DiscardMeansBelowOneBeyondTheTolerance) {
  FrameScaleManager m;
  EXPECT_TRUE(m.IsFrameDiscard(0.5));
  // 0.999998 lies 0.000002 below 1, outside the tolerance of 0.000001; 0.9999995 lies within it
  // and counts as normal speed.
  EXPECT_TRUE(m.IsFrameDiscard(0.999998));
  EXPECT_FALSE(m.IsFrameDiscard(0.9999995));
  EXPECT_FALSE(m.IsFrameDiscard(1.0));
  EXPECT_FALSE(m.IsFrameDiscard(2.0));
}

}  // namespace
}  // namespace wrex
