// The MGP back-end: widths, row stretching, the wrap-around sampler, the
// windows of rows its maps may change, and use before Init.
#include "image_fusion_mgp_cpu.h"

#include <gtest/gtest.h>

#include "fusion_test_util.h"

namespace lumo {
namespace {

TEST(ImageFusionMgpCpuTest, SolverWidthFollowsTheWorkingWidth) {
  for (auto wh : {std::pair<int, int>{200, 212}, {150, 158}, {250, 266}}) {
    ImageFusionMGPCpu mgp;
    ASSERT_EQ(mgp.Init(wh.first, wh.first / 2).code, 0);
    EXPECT_EQ(mgp.solver().adjust_size().width, wh.second) << wh.first;
    EXPECT_EQ(MgpExtendedWidth(wh.first), wh.second);
  }
}

TEST(ImageFusionMgpCpuTest, ExtendPixelValueStretchesTheCentreRows) {
  ImageFusionMGPCpu mgp;
  cv::Mat rows(100, 2, CV_8UC3);
  for (int r = 0; r < 100; ++r) rows.row(r).setTo(cv::Scalar::all(r));
  cv::Mat img = rows.clone();
  mgp.ExtendPixelValue(img, 0.2);
  for (int r = 0; r < 100; ++r) {
    int want = r;
    if (r >= 39 && r <= 47) want = 48;
    if (r >= 52 && r <= 60) want = 51;
    EXPECT_EQ(img.at<cv::Vec3b>(r, 1)[0], want) << r;
  }
  img = rows.clone();
  mgp.ExtendPixelValue(img, 0.0);
  EXPECT_EQ(cv::norm(img, rows, cv::NORM_INF), 0.0);
}

TEST(ImageFusionMgpCpuTest, InverseRemapWrapsAndKeepsItsWindow) {
  ImageFusionMGPCpu mgp;
  ASSERT_EQ(mgp.Init(4, 2).code, 0);
  cv::Mat src(2, 4, CV_32FC3);
  for (int j = 0; j < 4; ++j) src.col(j).setTo(cv::Scalar::all(j + 1));
  cv::Mat x(1, 3, CV_32FC1), y(1, 3, CV_32FC1, cv::Scalar(1.0f)), dst(1, 3, CV_32FC3);
  x.at<float>(0, 0) = 0.5f;  // between the wrapped last column and the first
  x.at<float>(0, 1) = 2.0f;
  x.at<float>(0, 2) = 2.0f;
  y.at<float>(0, 2) = 1.5f;  // past the window's last row
  mgp.InverseRemap(src, x, y, 0, 1, dst);
  EXPECT_FLOAT_EQ(dst.at<cv::Vec3f>(0, 0)[0], 2.5f);
  EXPECT_FLOAT_EQ(dst.at<cv::Vec3f>(0, 1)[1], 2.0f);  // row 1 is the last row: sampled
  EXPECT_EQ(dst.at<cv::Vec3f>(0, 2), cv::Vec3f(1, 1, 1));
}

TEST(ImageFusionMgpCpuTest, RatioCallsBeforeInitAreRefused) {
  ImageFusionMGPCpu mgp;
  cv::Mat a(100, 200, CV_8UC3), l(100, 200, CV_32FC3), r(100, 200, CV_32FC3);
  const test::Logged out = test::Capture([&] { return mgp.GetRatioMapFast(a, a, l, r, cv::Mat()); });
  EXPECT_EQ(out.result.code, -11);
  EXPECT_EQ(out.result.message, "!initialized_");
  EXPECT_EQ(mgp.GetRatioMap(a, a, l, r).code, -11);
}

// The seam rows must lie inside the solver's adjust region: at height 15 the region has 3 rows
// under a 4-row seam, whose equations read index rows past the region's end.
TEST(ImageFusionMgpCpuTest, HeightsTooSmallForTheSeamAreRefused) {
  struct {
    int height, code;
  } cases[] = {{9, -10}, {15, -10}, {19, -10}, {16, 0}, {20, 0}, {24, 0}};
  for (const auto& c : cases) {
    const int W = 2 * c.height, H = c.height;
    ImageFusionMGPCpu mgp;
    ASSERT_EQ(mgp.Init(W, H).code, 0) << H;
    cv::Mat a(H, W, CV_8UC3, cv::Scalar::all(100)), l(H, W, CV_32FC3), r(H, W, CV_32FC3);
    const test::Logged out = test::Capture([&] { return mgp.GetRatioMapFast(a, a.clone(), l, r, cv::Mat()); });
    EXPECT_EQ(out.result.code, c.code) << H;
    cv::Mat fl, fr;
    EXPECT_EQ(mgp.GetRatioMap(a, a.clone(), fl, fr).code, c.code) << H;
    if (c.code != 0) {
      EXPECT_EQ(out.result.message, "!mgp_->seamFitsAdjustRegion()");
      continue;
    }
    // Equal flat lenses keep gain 1.
    for (const cv::Mat* m : {&l, &r, &fl, &fr}) EXPECT_LE(cv::norm(*m, cv::Mat(m->size(), CV_32FC3, cv::Scalar::all(1)),
                                                                   cv::NORM_INF), 1e-5) << H;
  }
}

// Turned-view inputs with a brightness step: outputs are 1 wherever the turned
// row lies outside the window (35 to 55 for the first lens, 45 to 65 for the second).
TEST(ImageFusionMgpCpuTest, OutputsChangeOnlyInsideTheirWindows) {
  const int W = 200, H = 100;
  ImageFusionMGPCpu mgp;
  ASSERT_EQ(mgp.Init(W, H).code, 0);
  cv::Mat a(H, W, CV_8UC3), b(H, W, CV_8UC3);
  for (int i = 0; i < H; ++i)
    for (int j = 0; j < W; ++j) {
      const int t = 100 + (i * 3 + j * 7) % 23;
      a.at<cv::Vec3b>(i, j) = cv::Vec3b::all(uchar(t + 20));
      b.at<cv::Vec3b>(i, j) = cv::Vec3b::all(uchar(t));
    }
  cv::Mat o1(H, W, CV_32FC3, cv::Scalar::all(-1)), o2(H, W, CV_32FC3, cv::Scalar::all(-1));
  ASSERT_EQ(mgp.GetRatioMapFast(a, b, o1, o2, cv::Mat()).code, 0);
  cv::Mat fx, fy;
  ScaledRotationMap(0, -kFusionHalfPi, 0, cv::Size(W, H), fx, fy);
  int inside1 = 0, inside2 = 0;
  for (int i = 0; i < H; ++i)
    for (int j = 0; j < W; ++j) {
      const float r = fy.at<float>(i, j);
      const cv::Vec3f v1 = o1.at<cv::Vec3f>(i, j), v2 = o2.at<cv::Vec3f>(i, j);
      if (r < 35 || r > 55) ASSERT_EQ(v1, cv::Vec3f(1, 1, 1)) << i << "," << j;
      if (r < 45 || r > 65) ASSERT_EQ(v2, cv::Vec3f(1, 1, 1)) << i << "," << j;
      if (r > 45 && r < 50 && v1[0] < 0.99f) ++inside1;
      if (r > 50 && r < 55 && v2[0] > 1.01f) ++inside2;
    }
  // The brighter first lens is darkened, the second brightened, near the seam.
  EXPECT_GT(inside1, 100);
  EXPECT_GT(inside2, 100);
  // Turned-view rows just outside the adjust region hold gain 1 (before the blur reaches them).
  EXPECT_EQ(mgp.left_ratio_rotated().at<cv::Vec3f>(30, 100), cv::Vec3f(1, 1, 1));
  EXPECT_EQ(mgp.right_ratio_rotated().at<cv::Vec3f>(70, 100), cv::Vec3f(1, 1, 1));
}

}  // namespace
}  // namespace lumo
