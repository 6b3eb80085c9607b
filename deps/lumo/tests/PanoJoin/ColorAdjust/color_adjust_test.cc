/*
 * Checks zor::ColorAdjust on a synthetic lens pair: gains and weights as functions of the distance
 * from the lens axes, and the band sampled along the seam. The offset and the maps are set first,
 * init() computes from them, and the getters expose the results. Lens 0 fills the upper H rows of
 * the compensation and lens 1 the lower H rows.
 */
#include "color_adjust.h"

#include <gtest/gtest.h>

#include "lens_pair_fixture.h"

namespace {

constexpr char kType17[] = "2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3089";

TEST(LightCompensation, GainsAndWeightsByAngleFromTheAxes) {
  const colortest::LensPair pair;
  zor::ColorAdjust adjust;
  adjust.setOffset(kType17);
  adjust.setSphereMap(pair.sphere);
  adjust.setEye2SphereAlpha(pair.alphas);
  adjust.setEye2SphereMap(pair.maps);
  adjust.init();

  const cv::Mat comp = adjust.getCompensation();
  ASSERT_EQ(comp.rows, 2 * pair.H);
  ASSERT_EQ(comp.cols, pair.W);
  ASSERT_EQ(comp.type(), CV_32FC3);
  for (int y = 0; y < pair.H; ++y) {
    for (int x = 0; x < pair.W; ++x) {
      // The distance runs from 0 on one axis over 1 on the seam plane to 2 on the other, so 2 - d
      // below is the distance from the opposite axis.
      const float d = adjust.sphereDistance().at<float>(y, x);
      const float g0 = comp.at<cv::Vec3f>(y, x)[0], g1 = comp.at<cv::Vec3f>(pair.H + y, x)[2];
      if (d <= 0.8f) EXPECT_EQ(g1, 1.f);
      if (d >= 1.2f) EXPECT_EQ(g0, 1.f);
      const float t1 = d;
      // The gain grows with the square of the distance beyond 0.8: 1.08 on the seam plane, where d
      // is 1, and 3.88 at d = 2.
      if (t1 > 0.8f) EXPECT_NEAR(g1, 2 * (t1 - 0.8f) * (t1 - 0.8f) + 1, 1e-5);
      const float w0 = adjust.colorAdjust()[0].at<cv::Vec3f>(y, x)[1];
      const float t0 = 2 - d;
      if (t0 <= 0.5f) EXPECT_EQ(w0, 0.f);
      if (t0 > 0.9f) EXPECT_EQ(w0, 1.f);
    }
  }
  // Distances at the axes and on the seam plane.
  cv::Mat dirs(1, 3, CV_32FC3), dist;
  dirs.at<cv::Vec3f>(0, 0) = cv::Vec3f(-1, 0, 0);
  dirs.at<cv::Vec3f>(0, 1) = cv::Vec3f(0, 1, 0);
  dirs.at<cv::Vec3f>(0, 2) = cv::Vec3f(1, 0, 0);
  adjust.getSphereDistance(dist, dirs);
  EXPECT_NEAR(dist.at<float>(0, 0), 0, 1e-6);
  EXPECT_NEAR(dist.at<float>(0, 1), 1, 1e-6);
  EXPECT_NEAR(dist.at<float>(0, 2), 2, 1e-6);

  // The seam band: W / 36 rows, lens maps sampled into it.
  ASSERT_EQ(adjust.seamLineMaps()[0].rows, pair.W / 36);
  // countNonZero takes a single channel only, hence the reshape before the comparison.
  EXPECT_GT(cv::countNonZero(adjust.seamLineMaps()[0].reshape(1) != 0), 0);
  EXPECT_GT(cv::countNonZero(adjust.seamLineCompensation()[1].reshape(1) != 0), 0);
}

TEST(LightCompensation, MissingLensMapLeavesItsBandZero) {
  const colortest::LensPair pair;
  zor::ColorAdjust adjust;
  adjust.setOffset(kType17);
  adjust.setSphereMap(pair.sphere);
  // The list holds one map for two lenses, and init() has to cope with the missing entry.
  adjust.setEye2SphereMap({pair.maps[0]});
  adjust.init();
  EXPECT_GT(cv::countNonZero(adjust.seamLineMaps()[0].reshape(1) != 0), 0);
  EXPECT_EQ(cv::countNonZero(adjust.seamLineMaps()[1].reshape(1) != 0), 0);

  // Other lens types get no compensation: their band targets stay zero.
  zor::ColorAdjust other;
  // Only the last field differs from kType17, 3113 instead of 3089, so that field alone switches
  // the compensation off.
  other.setOffset("2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113");
  other.setSphereMap(pair.sphere);
  other.setEye2SphereMap(pair.maps);
  other.init();
  EXPECT_TRUE(other.getCompensation().empty());
  EXPECT_EQ(cv::countNonZero(other.seamLineCompensation()[0].reshape(1) != 0), 0);
}

}  // namespace
