/*
 * Checks the block matcher from its grid up to the refined hints. Grid tests compare rectangles
 * for given belt sizes, and the matching tests run on synthetic belts whose shift is known, where
 * a left block at x is found at x + d in the right image. The candidate tests skip the images:
 * they put coarse results and correlation maps in by hand and call CalcPossibleMatches on one row.
 * InitMatcher brings a matcher to the state that these tests start from.
 */
#include "block_matcher.h"

#include <vector>

#include <gtest/gtest.h>

#include "belt_fixture.h"
#include "match_utils.h"

namespace {

using zor::dynamic_stitcher::BlockMatcher;
using zor::dynamic_stitcher::MatchedRect;

// pixelAngle of a belt of `height` rows over 400 degrees.
float PixelAngle(int height) { return 400.f / height; }

// Two of the limits are divided by the pixel angle, so they grow with the belt: at 1080 rows they
// are about 1.41 and 3.0 pixels, at 3240 rows three times that. The richness table is sized after
// Init because Init may raise colCount above the requested number, from 7 to 8 for a 60 pixel
// belt. Equal richness and no static row keep these inputs from singling out any row.
void InitMatcher(BlockMatcher& bm, int width, int height, int rows = 60, int cols = 7) {
  const float angle = PixelAngle(height);
  bm.Init(width, height, rows, cols, (0.37f / angle) * 1.414f, 1.111f / angle, angle, false, {}, {});
  bm.SetTexRichness(std::vector<std::vector<float>>(rows, std::vector<float>(bm.colCount, 100.f)));
  bm.SetStaticRowFlag(std::vector<bool>(rows, false));
}

TEST(BlockMatcher, GridsForBeltSizes) {
  // A search window is its block's window widened equally above and below, but the two belt ends
  // are handled differently. At 1080 rows, row 0 would start at (35 - 52) / 2 = -8 and is cut,
  // leaving 44 rows. At 1040 rows, the last window would run from 995 to 1046 and is moved up to
  // 989 instead, keeping its full 51 rows.
  struct Case {
    int height, rows;
    int blockHeight, rowStep, searchHeight;
    cv::Rect firstSearch, lastSearch;
  } cases[] = {
      {1080, 60, 35, 17, 52, {0, 0, 60, 44}, {0, 995, 60, 52}},
      {1040, 60, 34, 17, 51, {0, 0, 60, 43}, {0, 989, 60, 51}},
      {100, 3, 50, 25, 75, {0, 0, 60, 63}, {0, 25, 60, 75}},
  };
  for (const Case& c : cases) {
    BlockMatcher bm;
    InitMatcher(bm, 60, c.height, c.rows);
    SCOPED_TRACE(c.height);
    EXPECT_EQ(bm.blockWidth, 8);
    EXPECT_EQ(bm.blockHeight, c.blockHeight);
    EXPECT_EQ(bm.rowStep, c.rowStep);
    EXPECT_EQ(bm.searchHeight, c.searchHeight);
    // Seven blocks of 60 / 7 = 8 pixels end at 56; the extra one starts at 60 - 8 = 52 and
    // overlaps its neighbour to cover the last columns.
    EXPECT_EQ(bm.colCount, 8);  // the right-edge block
    ASSERT_EQ(bm.templBlockGrid.size(), static_cast<size_t>(c.rows));
    ASSERT_EQ(bm.templBlockGrid[0].size(), 8u);
    EXPECT_EQ(bm.templBlockGrid[0][6], cv::Rect(48, 0, 8, c.blockHeight));
    EXPECT_EQ(bm.templBlockGrid[0][7], cv::Rect(52, 0, 8, c.blockHeight));
    EXPECT_EQ(bm.searchBlockGrid[0][3], c.firstSearch);
    EXPECT_EQ(bm.searchBlockGrid[c.rows - 1][0], c.lastSearch);
    EXPECT_EQ(bm.matchers.size(), 6u);
    EXPECT_EQ(bm.coarseMatches[0].size(), 8u);
  }
}

TEST(BlockMatcher, GridFromValidRectanglesAndShortLists) {
  BlockMatcher bm;
  // The sizes are set by hand because ConstructBlockGrid is called without Init.
  bm.rowCount = 2;
  bm.beltWidth = 60;
  bm.beltHeight = 100;
  bm.blockWidth = 8;
  bm.blockHeight = 66;
  bm.rowStep = 33;
  bm.searchWidth = 60;
  bm.searchHeight = 99;
  // Row 0 ends at 30 and searches from 10; row 1 has no entries: full width.
  bm.ConstructBlockGrid(true, {{0, 0, 30, 66}}, {{10, 0, 50, 66}});
  ASSERT_EQ(bm.templBlockGrid[0].size(), 3u);  // whole blocks end at 8, 16, 24
  // The valid rectangle limits the window sideways only: its height is 66, yet the window keeps 83
  // rows, which is 99 less the 16 cut off above the belt.
  EXPECT_EQ(bm.searchBlockGrid[0][0], cv::Rect(10, 0, 50, 83));
  EXPECT_EQ(bm.templBlockGrid[1].size(), 8u);
  EXPECT_EQ(bm.searchBlockGrid[1][0].x, 0);
  // The count follows the widest row, not row 0 with its 3 blocks.
  EXPECT_EQ(bm.colCount, 8);
}

TEST(BlockMatcher, TaskChunks) {
  // A chunk holds count / tasks + 1 rows, so 60 rows in 6 tasks give five chunks of 11 and a last
  // one of 5. With 3 rows the chunk is 1 and the last three tasks get an empty range.
  const std::pair<int, int> sixty[] = {{0, 11}, {11, 22}, {22, 33}, {33, 44}, {44, 55}, {55, 60}};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(zor::dynamic_stitcher::TaskRange(60, 6, k), sixty[k]);
  for (int k = 0; k < 6; ++k) {
    const auto r = zor::dynamic_stitcher::TaskRange(3, 6, k);
    EXPECT_EQ(r.second - r.first, k < 3 ? 1 : 0);
  }
}

// Textured rows of a synthetic belt give the exact integer shift.
TEST(BlockMatcher, CoarseShiftsAreExactOnTexturedRows) {
  struct Case {
    int width, height, top, bottom;
  } cases[] = {{60, 1080, 2, -1}, {180, 3240, 6, -3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const cv::Mat tex = belt_test::Texture(c.width, c.height, 21);
    cv::Mat left, right;
    const int split = c.height / 2;
    belt_test::MakeBelts(tex, c.width, belt_test::TwoLevels(split, c.top, c.bottom), left, right);
    BlockMatcher bm;
    InitMatcher(bm, c.width, c.height);
    // The result maps are allocated before Match, which then has to fill them in place; the
    // captured output must stay empty.
    bm.ReMallocMatcheArray();
    testing::internal::CaptureStdout();
    bm.Match(left, right);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "maps are written in place";
    int checked = 0;
    for (int r = 0; r < 60; ++r) {
      const int y0 = r * bm.rowStep, y1 = y0 + bm.blockHeight;
      // A block across the split sees two shifts and has no single right answer. At 1080 rows this
      // drops rows 30 (510 to 545) and 31 (527 to 562).
      if (y0 < split && y1 > split) continue;
      const int d = y0 < split ? c.top : c.bottom;
      for (size_t j = 0; j < bm.templBlockGrid[r].size(); ++j) {
        const cv::Rect& t = bm.templBlockGrid[r][j];
        // A block whose match would leave the right image cannot be found. With 60 columns that is
        // the edge block for a shift of 2 and block 0 for a shift of -1, leaving 7 blocks in each
        // of 58 rows, or 406 checks.
        if (t.x + d < 0 || t.x + d + t.width > c.width) continue;
        EXPECT_EQ(bm.coarseMatches[r][j].dis, cv::Vec2f(d, 0)) << "row " << r << " block " << j;
        EXPECT_GT(bm.coarseMatches[r][j].score, 0.99f);
        ++checked;
      }
      // Sorting works on a copy, so the matcher's own candidate order stays as Match left it.
      std::vector<MatchedRect> cands = bm.possibleMatches[r];
      ASSERT_FALSE(cands.empty()) << "row " << r;
      zor::dynamic_stitcher::SortByConfidence(cands);
      EXPECT_EQ(cands[0].dis, cv::Vec2f(d, 0)) << "row " << r;
    }
    EXPECT_GT(checked, 300);
  }
}

// One hand-made row of correlation maps and coarse results.
struct ChainRow {
  BlockMatcher bm;
  std::vector<cv::Mat> maps;
  ChainRow() {
    InitMatcher(bm, 60, 100, 3);
    // The map size follows from the grid for 100 rows: the first window is 63 by 60 and a block 50
    // by 8, giving 63 - 50 + 1 = 14 rows and 60 - 8 + 1 = 53 columns. Column x of a map stands for
    // a match at x, so block 1 has its zero shift at column 8.
    for (int j = 0; j < bm.colCount; ++j) maps.emplace_back(14, 53, CV_32FC1, cv::Scalar(0));
    bm.ReMallocMatcheArray();
  }
  void Seed(int block, cv::Vec2f dis, float score) {
    bm.coarseMatches[0][block] = {cv::Vec2f(4 + 8.f * block, 25), dis, score};
  }
};

TEST(BlockMatcher, SingleSeedCandidatesAndRejections) {
  struct Case {
    cv::Vec2f dis;
    // A row limit of -1 leaves that limit off: (1, 1) passes with rowTan -1 and fails with 0, and
    // (2, 0) fails a norm limit of 1.5.
    float maxDisX, rowTan, rowNorm;
    bool accepted;
    cv::Rect rect;
  } cases[] = {
      {{2, 0}, 3, -1, -1, true, {0, 0, 8, 50}},
      {{0, 0}, 3, -1, -1, true, {0, 0, 8, 50}},
      {{0, 5}, 3, -1, -1, false, {}},           // infinite slope
      {{3, 0}, 3, -1, -1, true, {0, 0, 8, 50}},  // dx equal to the limit
      {{3, 0}, 2.99f, -1, -1, false, {}},
      {{-3, 0}, 3, -1, -1, true, {3, 0, 5, 50}},  // the part whose match lies inside
      {{-20, 0}, 3, -1, -1, true, {20, 0, 0, 0}},
      {{1, 1}, 3, -1, -1, true, {0, 0, 8, 50}},
      {{1, 1}, 3, 0, -1, false, {}},  // a row slope limit of 0
      {{2, 0}, 3, 0, -1, true, {0, 0, 8, 50}},
      {{2, 0}, 3, -1, 1.5f, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dis " << c.dis << " maxDisX " << c.maxDisX << " tan " << c.rowTan);
    ChainRow row;
    row.bm.maxDisX = c.maxDisX;
    row.bm.rowTanAngleThres[0] = c.rowTan;
    row.bm.rowDisNormThres[0] = c.rowNorm;
    row.Seed(0, c.dis, 0.9f);
    row.bm.CalcPossibleMatches(0, row.maps);
    ASSERT_EQ(row.bm.possibleMatches[0].size(), c.accepted ? 1u : 0u);
    if (!c.accepted) continue;
    const MatchedRect& m = row.bm.possibleMatches[0][0];
    EXPECT_EQ(m.rect, c.rect);
    EXPECT_EQ(m.dis, c.dis);
    EXPECT_FLOAT_EQ(m.score, 0.9f);
    // A lone block has no neighbour to agree with, so a fixed 0.261 stands where a chain has 0.3
    // times its consistency. For a full block of 8 pixels the sum is 0.45 + 0.027 + 0.261, about
    // 0.738.
    EXPECT_FLOAT_EQ(m.confidence, 0.5f * 0.9f + (0.2f * c.rect.width / 60 + 0.261f));
  }
}

TEST(BlockMatcher, ChainConsistency) {
  struct Case {
    cv::Vec2f seed;
    // Block 1 starts at x = 8, so a peak at column 7 means a shift of -1 and one at column 10 a
    // shift of 2.
    cv::Point peak;  // strongest value of block 1's map
    cv::Point cell;  // value under the seed's shift
    float consistency;
    cv::Vec2f dis;
  } cases[] = {
      {{1, 0}, {7, 0}, {9, 0}, -1.f, {0, 0}},   // opposite shifts
      {{0, 0}, {8, 0}, {8, 0}, 0.8f, {0, 0}},   // zero shifts count 0.8
      {{2, 0}, {10, 0}, {10, 0}, 1.f, {2, 0}},  // agreeing shifts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed);
    ChainRow row;
    row.bm.maxDisX = 3;
    row.Seed(0, c.seed, 0.9f);
    row.maps[1].at<float>(c.cell) = 0.85f;
    // The peak is written last because it may share its cell with the seed's shift, and 0.9 must
    // then win over 0.85.
    row.maps[1].at<float>(c.peak) = 0.9f;
    row.bm.CalcPossibleMatches(0, row.maps);
    ASSERT_EQ(row.bm.possibleMatches[0].size(), 1u);
    const MatchedRect& m = row.bm.possibleMatches[0][0];
    EXPECT_EQ(m.rect, cv::Rect(0, 0, 16, 50));
    // The chain takes the mean shift of its blocks: +1 and -1 give 0, while 2 and 2 give 2.
    EXPECT_EQ(m.dis, c.dis);
    EXPECT_FLOAT_EQ(m.score, 0.9f);
    EXPECT_NEAR(m.confidence, 0.3f * c.consistency + 0.2f * 16 / 60 + 0.5f * 0.9f, 1e-6);
  }
}

TEST(BlockMatcher, HintsAreScaledAndRefined) {
  const cv::Mat tex = belt_test::Texture(180, 3240, 22);
  cv::Mat left, right;
  belt_test::MakeBelts(tex, 180, belt_test::TwoLevels(1620, 6, -3), left, right);
  BlockMatcher fine;
  InitMatcher(fine, 180, 3240);
  MatchedRect coarse;
  coarse.rect = cv::Rect(1, 2, 8, 35);
  coarse.dis = cv::Vec2f(1.67f, 0.2f);
  coarse.score = 0.9f;
  std::vector<std::vector<MatchedRect>> hints(60);
  hints[10].push_back(coarse);
  fine.SetHintMatches(hints, 3, 3);
  EXPECT_EQ(fine.hintMatches[10][0].rect, cv::Rect(3, 6, 24, 105));
  EXPECT_FLOAT_EQ(fine.hintMatches[10][0].dis[0], 1.67f * 3);
  EXPECT_FLOAT_EQ(fine.hintMatches[10][0].score, 0.9f);

  // Scaled by 3, the hint covers rows 900 to 1005, above the split at 1620, so the estimate 1.67 *
  // 3 = 5.01 must be refined to the true shift 6.
  hints[10][0].rect = cv::Rect(24, 300, 8, 35);
  hints[20].push_back(coarse);
  hints[20][0].rect = cv::Rect(200, 4000, 8, 35);  // off the image: no window
  fine.SetHintMatches(hints, 3, 3);
  // Fifteen entries for 60 rows: rows 10 and 11 start from (7, 7), while row 20 lies in the part
  // that the call has to add.
  std::vector<std::pair<cv::Vec2f, float>> out(15, {cv::Vec2f(7, 7), 0.5f});
  fine.MatchWithHint(left, right, out);
  ASSERT_EQ(out.size(), 60u);
  EXPECT_EQ(out[10].first, cv::Vec2f(6, 0));
  EXPECT_GT(out[10].second, 0.99f);
  EXPECT_EQ(out[11].first, cv::Vec2f(7, 7)) << "a row without hints keeps its output";
  EXPECT_EQ(out[20].first, cv::Vec2f(0, 0)) << "a hint without a window leaves the new entry";
  EXPECT_EQ(out[20].second, 0.f);
}

TEST(BlockMatcher, CheckMatchOfIdenticalPatches) {
  const cv::Mat tex = belt_test::Texture(60, 200, 23);
  BlockMatcher bm;
  InitMatcher(bm, 60, 200, 5);
  bm.SetImage(tex, tex);
  // Starting at -1, a value that is neither result, shows that the call sets the flag.
  int ok = -1;
  float score = 0;
  bm.CheckMatch({8, 17, 8, 35}, {8, 17, 8, 35}, 0.8f, ok, score, 3);
  EXPECT_NEAR(score, 1.f, 1e-5);
  EXPECT_EQ(ok, 1);
  bm.CheckMatch({8, 17, 8, 35}, {8, 17, 8, 35}, score, ok, score, 3);
  EXPECT_EQ(ok, 0) << "the threshold is exclusive";
}

}  // namespace
