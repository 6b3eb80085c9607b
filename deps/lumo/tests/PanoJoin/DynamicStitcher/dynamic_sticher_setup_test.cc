/*
 * Derives a stitcher's setup from belt size, belt maps and limits through InitSticher, then checks
 * the resulting block grids, row regions, flags and thresholds. Belt size fixes block size and row
 * step, those place the template and search rectangles, and the block matchers receive the grids
 * and limits. The expected numbers assume 60 block rows and 7 requested columns, so they move with
 * the arguments in InitSticher. Tests build their own stitchers, and a second Init on one object
 * is used to show what setup replaces.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dynamic_sticher.h"
#include "sticher_fixture.h"

namespace {

using belt_test::InitSticher;

// Search blocks start 8 rows above their template block, and the two belt ends treat the overhang
// differently. The first row is cropped, 52 - 8 = 44. The last starts at 59 * 17 - 8 = 995, which
// fits in 1080 rows, but in 1040 rows 995 + 51 is too far down, so the block moves up to 1040 - 51
// = 989 at full height.
TEST(DynamicSticherSetup, DefaultGrids) {
  struct Case {
    int height, blockHeight, rowStep, searchHeight, firstHeight;
    cv::Rect lastSearch;
  } cases[] = {{1080, 35, 17, 52, 44, {0, 995, 60, 52}}, {1040, 34, 17, 51, 43, {0, 989, 60, 51}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    zor::DynamicSticher s;
    InitSticher(s, 60, c.height);
    ASSERT_TRUE(s.initialised());
    EXPECT_EQ(s.blockWidth, 8);
    EXPECT_EQ(s.blockHeight, c.blockHeight);
    EXPECT_EQ(s.rowStep, c.rowStep);
    EXPECT_EQ(s.searchHeight, c.searchHeight);
    EXPECT_EQ(s.colCount, 8);
    std::vector<std::vector<cv::Rect>> templ, search;
    int cols = 0, rows = 0;
    s.GetTemplateBlockGrids(templ, cols, rows);
    s.GetSearchBlockGrids(search);
    EXPECT_EQ(cols, 8);
    EXPECT_EQ(rows, 60);
    ASSERT_EQ(templ.size(), 60u);
    for (const auto& row : templ) ASSERT_EQ(row.size(), 8u);
    // Seven columns of 8 end at 56, so an eighth block is aligned to the right edge at 60 - 8 = 52
    // and overlaps the one at 48 by four columns.
    EXPECT_EQ(templ[3][7], cv::Rect(52, 51, 8, c.blockHeight));
    EXPECT_EQ(templ[3][6], cv::Rect(48, 51, 8, c.blockHeight));
    EXPECT_EQ(search[0][0], cv::Rect(0, 0, 60, c.firstHeight));
    EXPECT_EQ(search[59][2], c.lastSearch);
    EXPECT_EQ(s.validBoxFlags.size(), 60u);
    EXPECT_EQ(s.validBoxFlags[0].size(), 8u);
    EXPECT_EQ(s.blockMatchers.size(), 1u);
    EXPECT_FALSE(s.multiRes);
    EXPECT_FLOAT_EQ(s.maxDisX, 1.111f / (400.f / c.height));
    EXPECT_EQ(s.GetAlphaIndex(), 0);
  }
}

// Belt-to-fisheye maps whose lens image covers columns [from, to).
cv::Mat BeltMap(int from, int to) {
  // Zero marks pixels without lens image. The coordinates written below start at 0.2 and 0.1, so
  // no covered pixel can be taken for an empty one.
  cv::Mat map(1080, 60, CV_32FC2, cv::Scalar(0, 0));
  for (int y = 0; y < map.rows; ++y)
    for (int x = from; x < to; ++x) map.at<cv::Vec2f>(y, x) = cv::Vec2f(0.2f + x / 200.f, 0.1f + y / 2000.f);
  return map;
}

// The left region is 31 wide. An exact fit stops at the block covering 16 to 23, while the loose
// fit adds one at 24 that reaches a column past the region. Rows can thus hold fewer blocks than
// colCount, which stays 8, so loops over a row must use that row's own size.
TEST(DynamicSticherSetup, RegionsFromBeltMapsAndExactBlockFit) {
  struct Case {
    bool exactFit;
    std::vector<int> blockX;
  } cases[] = {{true, {0, 8, 16}}, {false, {0, 8, 16, 24}}};
  for (const Case& c : cases) {
    zor::DynamicSticher s;
    InitSticher(s, 60, 1080, -1, -1, true, c.exactFit, BeltMap(0, 32), BeltMap(10, 60));
    EXPECT_EQ(s.rowTemplRegions[5], cv::Rect(0, 85, 31, 35));
    EXPECT_EQ(s.rowSearchRegions[5], cv::Rect(10, 85, 50, 35));
    std::vector<int> xs;
    for (const cv::Rect& r : s.templBlockGrid[5]) xs.push_back(r.x);
    EXPECT_EQ(xs, c.blockX) << "no right-edge block for a region ending 29 columns short";
    EXPECT_EQ(s.colCount, 8);
    EXPECT_EQ(s.searchBlockGrid[5][0], cv::Rect(10, 77, 50, 52));
  }
}

TEST(DynamicSticherSetup, OcclusionOfLensType33) {
  // A left map without a right one gives full-width rows, then the
  // occlusion clip of lens type 33.
  for (int type : {33, 32}) {
    zor::DynamicSticher s;
    s.SetLensType(static_cast<zor::Lens::LENSTYPE>(type));
    s.SetOcclusionRegionForTARNVO(cv::Rect(0, 100, 6, 200));
    InitSticher(s, 60, 1080, -1, -1, true, false, BeltMap(0, 32), cv::Mat());
    for (int r = 0; r < 60; ++r) {
      // Row r covers r * 17 to r * 17 + 35, and the occlusion covers 100 to 300. Row 4 ends at 103
      // and row 17 starts at 289, so both touch it; rows 3 and 18 do not.
      const bool hidden = type == 33 && r >= 4 && r <= 17;
      EXPECT_EQ(s.rowTemplRegions[r].width, hidden ? 54 : 60) << "row " << r;
      EXPECT_EQ(s.rowSearchRegions[r], hidden ? cv::Rect(6, r * 17, 54, 35) : cv::Rect(0, r * 17, 60, 35));
    }
    // Without any map the mask path runs, which does no clip.
    InitSticher(s);
    EXPECT_EQ(s.rowTemplRegions[5].width, 60);
  }
}

TEST(DynamicSticherSetup, ExcludedRangesAppend) {
  zor::DynamicSticher s;
  InitSticher(s);
  s.SetExcludedRange({{100, 200}});
  // Overlap alone does not exclude a row: rows 4 (68 to 103) and 11 (187 to 222) touch the range
  // but are absent. The listed rows have their block centre inside it, from about 102 for row 5 to
  // 187 for row 10.
  EXPECT_EQ(s.excludedRows, (std::vector<int>{5, 6, 7, 8, 9, 10}));
  s.SetExcludedRange({{100, 200}});
  // The second call adds the same six rows again, so the list may hold duplicates.
  EXPECT_EQ(s.excludedRows.size(), 12u);
  std::vector<int> rows;
  s.CalcExcludedRowsFromExcludedRanges({{0, 20}, {1010, 2000}, {1050, 2000}, {300, 200}}, rows);
  EXPECT_EQ(rows, (std::vector<int>{0, 59}));
}

TEST(DynamicSticherSetup, RowLimitOrder) {
  // Row numbers are cut to integers, so 5.9 means row 5 and row 6 keeps the general limit. Rows -1
  // and 60 lie outside 0 to 59 and are ignored.
  const std::vector<cv::Vec2f> limits{{4, 7}, {5.9f, 7}, {-1, 3}, {60, 3}};
  {
    zor::DynamicSticher s;
    InitSticher(s);
    s.SetRowDisNormThres(limits);
    s.SetMaxDisNorm(28);
    for (int r = 0; r < 60; ++r) EXPECT_EQ(s.rowDisNormThres[r], r == 4 || r == 5 ? 7.f : 28.f);
    // The general limit fills just the rows that have no limit yet, which is why both call orders
    // in this test end with the same values.
    s.SetMaxDisNorm(40);
    EXPECT_EQ(s.rowDisNormThres[0], 28.f) << "a second fill reaches no row";
    EXPECT_EQ(s.blockMatchers[0]->rowDisNormThres, s.rowDisNormThres);
  }
  {
    zor::DynamicSticher s;
    InitSticher(s);
    s.SetMaxDisNorm(28);
    s.SetRowDisNormThres(limits);
    for (int r = 0; r < 60; ++r) EXPECT_EQ(s.rowDisNormThres[r], r == 4 || r == 5 ? 7.f : 28.f);
    s.SetRowTanAngleThres({{2, 0.5f}});
    EXPECT_EQ(s.rowTanAngleThres[2], 0.5f);
    EXPECT_EQ(s.rowTanAngleThres[3], -1.f);
    EXPECT_EQ(s.blockMatchers[0]->rowTanAngleThres[2], 0.5f);
  }
}

TEST(DynamicSticherSetup, SecondMatcherScalesByIntegerRatios) {
  zor::DynamicSticher s;
  InitSticher(s, 60, 1080, 170, 3240);
  ASSERT_TRUE(s.multiRes);
  ASSERT_EQ(s.blockMatchers.size(), 2u);
  const auto& fine = *s.blockMatchers[1];
  // The ratios are whole numbers: 170 / 60 gives 2 and 3240 / 1080 gives 3, so base block (8, 17,
  // 8, 35) becomes (16, 51, 16, 105). The belt width itself stays 170, not 120.
  EXPECT_EQ(fine.templBlockGrid[1][1], cv::Rect(16, 51, 16, 105));
  EXPECT_EQ(fine.blockWidth, 16);
  EXPECT_EQ(fine.beltWidth, 170);
  EXPECT_FLOAT_EQ(fine.pixelAngle, s.pixelAngle / 3);
  std::vector<std::vector<cv::Rect>> scaled;
  s.ResizeBlockGrids({{{1, 2, 8, 35}}}, scaled, 3, 3);
  EXPECT_EQ(scaled[0][0], cv::Rect(3, 6, 24, 105));
}

TEST(DynamicSticherSetup, ResetAndPresetBoxes) {
  zor::DynamicSticher s;
  InitSticher(s);
  s.Reset();
  EXPECT_TRUE(s.coarseFlow.empty()) << "no flow yet";
  EXPECT_EQ(s.frameCount, 0);
  // Entries are row, then column. Row 70 and column 9 lie outside the 60 by 8 grid and are
  // skipped, not clamped, so the last column of row 1 stays valid.
  s.presetInvalidBoxes = {{2, 3}, {70, 1}, {1, 9}};
  // Cleared by hand to show that the update first sets the flags back to true and then applies the
  // preset boxes.
  s.validBoxFlags[0][0] = false;
  s.UpdatePreSettedValidBoxFlags();
  EXPECT_TRUE(s.validBoxFlags[0][0]);
  EXPECT_FALSE(s.validBoxFlags[2][3]);
  EXPECT_TRUE(s.validBoxFlags[1][7]);
}

TEST(DynamicSticherSetup, SecondInitRebuilds) {
  zor::DynamicSticher s;
  InitSticher(s, 60, 1080, 180, 3240);
  InitSticher(s, 120, 2160);
  EXPECT_EQ(s.blockMatchers.size(), 1u);
  EXPECT_FALSE(s.multiRes);
  EXPECT_EQ(s.colCount, 8);
  EXPECT_EQ(s.blockWidth, 17);
  EXPECT_EQ(s.templBlockGrid.size(), 60u);
  EXPECT_EQ(s.templBlockGrid[0].size(), 8u);
  EXPECT_EQ(s.blockMatchers[0]->matchers.size(), 6u);
  EXPECT_FLOAT_EQ(s.maxDisX, 1.111f / (400.f / 2160));
}

// The width of 6 leaves less than one pixel for each of 7 columns, and 50 rows are too few for 60
// block rows. Run on such an object still counts the frame but writes no flow.
TEST(DynamicSticherSetup, InitOutsideItsLimitsBuildsNothing) {
  struct Case {
    int width, height, rows, cols;
    float angle;
  } cases[] = {{60, 1080, 0, 7, 0.37f}, {60, 1080, 60, 0, 0.37f}, {6, 1080, 60, 7, 0.37f},
               {60, 50, 60, 7, 0.37f},  {60, 1080, 60, 7, 0.f},   {60, 1080, 60, 7, -1.f}};
  for (const Case& c : cases) {
    zor::DynamicSticher s;
    testing::internal::CaptureStderr();
    s.Init(cv::Mat(), cv::Mat(), 0, 20, "", false, true, true, true, c.width, c.height, -1, -1, c.rows, c.cols,
           c.angle);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("DynamicSticher::Init: invalid parameters"), std::string::npos);
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    EXPECT_FALSE(s.initialised());
    EXPECT_TRUE(s.blockMatchers.empty());
    EXPECT_TRUE(s.templBlockGrid.empty());
    // Run keeps the caller's flow.
    cv::Mat left(1080, 60, CV_8UC1, cv::Scalar(9)), right = left.clone();
    cv::Mat flowL(1080, 60, CV_32FC2, cv::Scalar(1, 2)), flowR(1080, 60, CV_32FC2, cv::Scalar(3, 4));
    s.Run(left, right, flowL, flowR, 1);
    EXPECT_EQ(flowL.at<cv::Vec2f>(500, 30), cv::Vec2f(1, 2));
    EXPECT_EQ(flowR.at<cv::Vec2f>(500, 30), cv::Vec2f(3, 4));
    EXPECT_EQ(s.frameCount, 1);
  }
}

}  // namespace
