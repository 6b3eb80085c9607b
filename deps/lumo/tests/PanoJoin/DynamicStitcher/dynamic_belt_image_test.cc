/*
 * Checks which parts of a belt image need work, chosen either by row disparities or by the current
 * view. Init lays out overlapping block rows and columns, Calc marks rows, and GetValidBeltRegions
 * returns the marked parts as merged rectangles. The disparity form covers the full height,
 * widening from the centre band to the full belt where a shift is large; the view form keeps just
 * the visible rows.
 */
#include "dynamic_belt_image.h"

#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

using lumo::dynamic_stitcher::DynamicBeltImage;
using Span = cv::Vec<int, 2>;

// At height 600 the rows are 28 high and start at 9 * i - 4, so row 59 starts at 527; row 0 would
// start at -4 and is moved to 0 at full height. Column 7 is aligned to the right edge, which for
// width 210 makes it equal to column 6. A height of 30 is too small for a step and leaves empty
// spans.
TEST(DynamicBeltImage, DefaultGrids) {
  struct Case {
    int width, height;
    Span col6, col7, row0, row1, row2, row59;
  } cases[] = {
      {200, 600, {168, 196}, {172, 200}, {0, 28}, {5, 33}, {14, 42}, {527, 555}},
      {210, 600, {180, 210}, {180, 210}, {0, 28}, {5, 33}, {14, 42}, {527, 555}},
      {200, 30, {168, 196}, {172, 200}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    DynamicBeltImage belt;
    belt.beltWidth = c.width;
    belt.beltHeight = c.height;
    std::vector<Span> rows, cols;
    belt.InitGrid(rows, cols);
    ASSERT_EQ(rows.size(), 60u);
    ASSERT_EQ(cols.size(), 8u);
    EXPECT_EQ(cols[1], Span(c.width / 7, 2 * (c.width / 7)));
    EXPECT_EQ(cols[6], c.col6);
    EXPECT_EQ(cols[7], c.col7);
    EXPECT_EQ(rows[0], c.row0);
    EXPECT_EQ(rows[1], c.row1);
    EXPECT_EQ(rows[2], c.row2);
    EXPECT_EQ(rows[59], c.row59);
    if (c.height == 600) EXPECT_EQ(rows[58], Span(518, 546));
    belt.InitGrid(rows, cols);
    EXPECT_EQ(rows.size(), 120u) << "appends";
  }
}

TEST(DynamicBeltImage, CentreBands) {
  DynamicBeltImage given;
  given.Init({}, {}, 200, 600, Span(10, 40));
  EXPECT_EQ(given.centerColStart, 10);
  EXPECT_EQ(given.centerColWidth, 30);
  DynamicBeltImage derived;
  // An empty span asks Init to derive the band from the belt, here columns 54 to 142.
  derived.Init({}, {}, 200, 600, Span(0, 0));
  EXPECT_EQ(derived.blockRows.size(), 60u);
  EXPECT_EQ(derived.centerColStart, 54);
  EXPECT_EQ(derived.centerColWidth, 88);
  EXPECT_EQ(derived.validRowFlags.size(), 60u);
}

TEST(DynamicBeltImage, DisparityRegions) {
  DynamicBeltImage belt;
  belt.Init({}, {}, 200, 600, Span(0, 0));
  std::vector<cv::Rect> regions;
  struct Case {
    std::vector<cv::Vec2f> dis;
    float threshold;
    std::vector<cv::Rect> regions;
  } cases[] = {
      {{}, -1, {{0, 0, 200, 600}}},
      {std::vector<cv::Vec2f>(60, cv::Vec2f(1, 0)), -1, {{54, 0, 88, 600}}},
      {std::vector<cv::Vec2f>(70, cv::Vec2f(1, 0)), 0.5f, {{0, 0, 200, 600}}},
  };
  // The magnitude counts: 50 exceeds the default threshold of 88 / 2 = 44. Row 10 covers 86 to
  // 114, and its full-width region reaches 5 further on both sides, to 81 and 119.
  cases[1].dis[10] = cv::Vec2f(-50, 0);
  cases[1].regions = {{54, 0, 88, 81}, {0, 81, 200, 38}, {54, 119, 88, 481}};
  for (const Case& c : {cases[0], cases[1]}) {
    belt.Calc(c.dis, c.threshold);
    belt.GetValidBeltRegions(regions);
    EXPECT_EQ(regions, c.regions);
  }
  // Entries beyond the block rows are ignored: all 60 rows above 0.5 give
  // one run over the rows of the grid.
  belt.Calc(cases[2].dis, cases[2].threshold);
  // The last row ends at 555, so with the margin of 5 the run stops at 560 and the centre band
  // takes the remaining 40 rows.
  belt.GetValidBeltRegions(regions);
  EXPECT_EQ(regions, (std::vector<cv::Rect>{{0, 0, 200, 560}, {54, 560, 88, 40}}));
  // Half the band width is the default threshold: 44 is not above it.
  std::vector<cv::Vec2f> edge(60, cv::Vec2f(0, 0));
  edge[20] = cv::Vec2f(44, 0);
  belt.Calc(edge, -1);
  belt.GetValidBeltRegions(regions);
  EXPECT_EQ(regions, (std::vector<cv::Rect>{{54, 0, 88, 600}}));
}

TEST(DynamicBeltImage, ProjectionToTheView) {
  // The view looks along -x and spans 90 degrees, so directions 45 degrees to either side land on
  // its edges at 0 and 1. A direction behind the viewer gets the marker (-2, -2).
  struct Case {
    cv::Vec3f p;
    cv::Vec2f view;
  } cases[] = {
      {{-1, 0, 0}, {0.5f, 0.5f}},
      {{1, 0, 0}, {-2, -2}},
      {{-0.70710677f, 0.70710677f, 0}, {1, 0.5f}},
      {{-0.70710677f, -0.70710677f, 0}, {0, 0.5f}},
  };
  for (const Case& c : cases) {
    cv::Vec2f v;
    DynamicBeltImage::ProjectSphereToRender(c.p, v, 0, 0, 90, 0, 0);
    EXPECT_NEAR(v[0], c.view[0], 1e-5) << c.p;
    EXPECT_NEAR(v[1], c.view[1], 1e-5) << c.p;
  }
}

TEST(DynamicBeltImage, VisibleRows) {
  // Belt rows from 537 down look at the view centre, the others behind it.
  cv::Mat map(600, 200, CV_32FC2, cv::Scalar(0, 999.5f));
  // Row 57 covers 509 to 537 and just misses this part, while row 58 starts at 518 and reaches
  // into it although its centre does not.
  map.rowRange(537, 600).setTo(cv::Scalar(2000, 999.5f));
  DynamicBeltImage belt;
  // The map has to be set before Init, which samples it into rowSpherePoints.
  belt.SetSphere2BeltMap(map, 4000, 2000);
  belt.Init({}, 200, 600);
  ASSERT_EQ(belt.rowSpherePoints.size(), 60u);
  belt.Calc(90, 60, 0, 0, 0);
  std::vector<bool> flags;
  belt.GetValidBlockRowFlags(flags);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(flags[i], i >= 58) << i;
  std::vector<cv::Rect> regions;
  belt.GetValidBeltRegions(regions);
  EXPECT_EQ(regions, (std::vector<cv::Rect>{{0, 518, 200, 37}}));

  // A map of another size is sampled with scaling.
  cv::Mat half;
  // Nearest sampling keeps the values 0 and 2000; blending them would create directions that the
  // map never had.
  cv::resize(map, half, cv::Size(100, 300), 0, 0, cv::INTER_NEAREST);
  DynamicBeltImage scaled;
  scaled.SetSphere2BeltMap(half, 4000, 2000);
  scaled.Init({}, 200, 600);
  scaled.Calc(90, 60, 0, 0, 0);
  EXPECT_EQ(scaled.validRowFlags, flags);

  // Without a map no row is visible.
  DynamicBeltImage none;
  none.Init({}, 200, 600);
  none.Calc(90, 60, 0, 0, 0);
  EXPECT_TRUE(none.rowSpherePoints.empty());
  EXPECT_TRUE(none.validBeltRegions.empty());
}

}  // namespace
