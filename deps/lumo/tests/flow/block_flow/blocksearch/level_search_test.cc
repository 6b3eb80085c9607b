#include <gtest/gtest.h>

#include "group_of_planes.h"
#include "plane_of_blocks.h"

namespace lumo {
namespace block_flow {
namespace {

PlaneOfBlocks Level(int bx, int by, int pel, int level, int overlap = 0, int block = 16) {
  return PlaneOfBlocks(bx, by, block, block, pel, level, 0, overlap, overlap, 1, 1, 0);
}

TEST(LevelSearch, BufferSizesAndLevelGrids) {
  GroupOfPlanes one(16, 16, 1, 2, 0, 8, 8, 10, 5, 1, 1, 0);
  EXPECT_EQ(one.GetArraySize(), 2 + 3 * 50 + 1);
  EXPECT_EQ(one.GetArraySize0(), 3 * 50 + 1);
  // 1920 x 960, block 16, overlap 8: 239 x 119 blocks on level 0, then the shifted spans.
  GroupOfPlanes six(16, 16, 6, 2, 0, 8, 8, 239, 119, 1, 1, 0);
  const int expected_x[] = {239, 119, 59, 29, 14, 6}, expected_y[] = {119, 59, 29, 14, 6, 2};
  int total = 2;
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(six.GetPlane(i)->GetBlocksX(), expected_x[i]) << i;
    EXPECT_EQ(six.GetPlane(i)->GetBlocksY(), expected_y[i]) << i;
    EXPECT_EQ(six.GetPlane(i)->GetPel(), i == 0 ? 2 : 1);
    total += 3 * expected_x[i] * expected_y[i] + 1;
  }
  EXPECT_EQ(six.GetArraySize(), total);
  const struct {
    SearchType requested;
    int level;
    SearchType used;
  } types[] = {{kSearchHexagon, 0, kSearchHexagon},       {kSearchHexagon, 1, kSearchExhaustive},
               {kSearchAxisWalk, 3, kSearchExhaustive},   {kSearchHorizontal, 2, kSearchHorizontal},
               {kSearchVertical, 5, kSearchVertical},     {kSearchWideHexagon, 0, kSearchWideHexagon}};
  for (const auto& t : types) EXPECT_EQ(LevelSearchType(t.requested, t.level), t.used) << t.requested;
}

TEST(LevelSearch, PredictionFromCoarserLevel) {
  const MotionVector v{3, -5, 40};
  const struct {
    int fine_pel, overlap;
    int fx, fy;
  } uniform[] = {{1, 0, 6, -10}, {2, 0, 12, -20}, {1, 8, 6, -10}, {2, 8, 12, -20}, {1, 12, 6, -10}};
  for (const auto& u : uniform) {
    PlaneOfBlocks coarse = Level(4, 3, 1, 1, u.overlap);
    for (auto& e : coarse.Vectors()) e = v;
    // Wider than twice the coarse grid: the extra columns and rows repeat the last pair.
    PlaneOfBlocks fine = Level(10, 7, u.fine_pel, 0, u.overlap);
    fine.InterpolatePrediction<int>(coarse);
    for (const MotionVector& p : fine.GetOut()) {
      EXPECT_EQ(p.x, u.fx) << u.fine_pel << " " << u.overlap;
      EXPECT_EQ(p.y, u.fy);
      EXPECT_EQ(p.sad, u.overlap == 12 ? (16 * 40 + 8) >> 4 : 40);
    }
  }
  // Small overlap (16 / 8): odd column and row take A alone, even ones weigh four equally.
  PlaneOfBlocks coarse = Level(3, 3, 1, 1, 8);
  for (int i = 0; i < 9; ++i) coarse.Vectors()[i] = {4 * i, -2 * i, 8 * i};
  PlaneOfBlocks fine = Level(6, 6, 1, 0, 8);
  fine.InterpolatePrediction<long long>(coarse);
  const auto out = fine.GetOut();
  EXPECT_EQ(out[1 * 6 + 1].x, 2 * 0);               // (1, 1) -> coarse (0, 0)
  EXPECT_EQ(out[3 * 6 + 3].x, 2 * 4 * 4);           // (3, 3) -> coarse (1, 1) = 16
  const int sum = 4 * (4 + 3 + 1 + 0);              // (2, 2): coarse (1,1), (0,1), (1,0), (0,0)
  EXPECT_EQ(out[2 * 6 + 2].x, (16 * sum / 4) >> 3);
  EXPECT_EQ(out[2 * 6 + 2].sad, (256 * 8 * (4 + 3 + 1 + 0) / 64) >> 4);
}

TEST(LevelSearch, GlobalEstimate) {
  const struct {
    const char* name;
    std::vector<MotionVector> vectors;
    int x, y;
  } cases[] = {
      {"uniform", std::vector<MotionVector>(12, MotionVector{7, -3, 0}), 14, -6},
      {"outlier", {{7, -3, 0}, {7, -3, 0}, {8, -3, 0}, {7, -2, 0}, {400, 300, 0}, {7, -3, 0}}, 2 * 36 / 5, 2 * -14 / 5},
      {"tie takes the lower bin", {{1, 0, 0}, {9, 0, 0}}, 2 * 1, 0},
  };
  for (const auto& c : cases) {
    PlaneOfBlocks level = Level(static_cast<int>(c.vectors.size()), 1, 1, 2);
    level.Vectors() = c.vectors;
    MotionVector global{0, 0, -1};
    level.EstimateGlobalMVDoubled(&global);
    EXPECT_EQ(global.x, c.x) << c.name;
    EXPECT_EQ(global.y, c.y) << c.name;
    EXPECT_EQ(global.sad, -1) << c.name;
  }
}

TEST(LevelSearch, OldGridMapping) {
  // Old grid: block 16, overlap 0, 4 x 2 blocks; new grid step 8 with block 16, so ux = 8 c.
  Motions old;
  old.pel = 2, old.blocks_x = 4, old.blocks_y = 2, old.block_width = old.block_height = 16;
  old.vectors = {{3, 0, 0}, {-2, 8, 0}, {10, 4, 0}, {6, -6, 0}, {5, 1, 0}, {0, 0, 0}, {1, 1, 0}, {2, 2, 0}};
  const struct {
    int ux, uy, mode;
    int x, y;
  } cases[] = {
      {0, 0, 1, 3, 0},           // even column copies old column 0
      {8, 0, 1, 0, 4},           // (3 + -2) / 2 = 0 toward zero; (0 + 8) / 2
      {16, 0, 1, -2, 8},         // old column 1
      {8, 8, 1, (3 - 2 + 5 + 0) / 4, (0 + 8 + 1 + 0) / 4},
      {56, 0, 1, 6, -6},         // beyond the last old centre: last column
      {-4, 0, 1, 3, 0},          // left of the first centre: column 0 only
      {-20, -20, 1, 3, 0},
      {8, 0, 0, -2, 8},          // nearest: half the step picks the next column
      {7, 0, 0, 3, 0},
      {8, 8, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const MotionVector m = MapOldVector(old, c.ux, c.uy, c.mode);
    EXPECT_EQ(m.x, c.x) << c.ux << "," << c.uy << " mode " << c.mode;
    EXPECT_EQ(m.y, c.y) << c.ux << "," << c.uy << " mode " << c.mode;
  }
}

}  // namespace
}  // namespace block_flow
}  // namespace lumo
