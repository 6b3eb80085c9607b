/*
 * Checks zor::stitcher::ColorAdjustmentRaw on 16-bit lens images: the brightness ratio between the
 * lenses, the gain picture made from it, and two mask helpers. setAlphaAndMaps() has to come
 * before getColorAlpha(), which fills the gains and leaves the ratio in lastRatio(). Lens 0 has
 * the upper H rows of the gains and lens 1 the lower H rows.
 */
#include "color_adjustment_raw.h"

#include <gtest/gtest.h>

#include "lens_pair_fixture.h"

namespace {

TEST(RawColourGain, RecoversTheBrightnessRatio) {
  const colortest::LensPair pair;
  // Spreading alphas: the seam alphas themselves.
  zor::stitcher::ColorAdjustmentRaw raw;
  raw.setAlphaAndMaps(pair.maps, pair.alphas, pair.alphas);
  raw.setFov(195);
  const cv::Mat a = pair.Image(0, CV_16UC3, 40000, {1, 1, 1});
  // The ratio is lens 0 over lens 1, so 40000 / 32000 gives 1.25; the tolerance is one percent of
  // that.
  const cv::Mat b = pair.Image(1, CV_16UC3, 40000 * 0.8, {1, 1, 1});
  cv::Mat gains;
  raw.getColorAlpha({a, b}, gains, 0);
  EXPECT_NEAR(raw.lastRatio(), 1.25, 0.0125);
  ASSERT_EQ(gains.rows, 2 * pair.H);
  ASSERT_EQ(gains.type(), CV_32FC3);
  // One NaN or infinite entry makes the whole channel sum non-finite, so three sums cover all
  // pixels.
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(cv::sum(gains)[c]));

  // Equal lenses: ratio 1, lens 0 not raised.
  raw.getColorAlpha({a, pair.Image(1, CV_16UC3, 40000, {1, 1, 1})}, gains, 0);
  EXPECT_NEAR(raw.lastRatio(), 1, 0.005);
  // Darker lens 0: the ratio turns over.
  raw.getColorAlpha({pair.Image(0, CV_16UC3, 40000 * 0.8, {1, 1, 1}), pair.Image(1, CV_16UC3, 40000, {1, 1, 1})},
                    gains, 0);
  EXPECT_NEAR(raw.lastRatio(), 0.8, 0.008);
}

TEST(RawColourGain, CellsWithoutWeightKeepTheirGains) {
  const colortest::LensPair pair;
  // With seam alphas of zero no cell collects any weight, and a weighted mean would be 0/0. The
  // spreading alphas are all ones, so the gains still reach each pixel.
  const std::vector<cv::Mat> none = {cv::Mat::zeros(pair.H, pair.W, CV_32FC1), cv::Mat::zeros(pair.H, pair.W, CV_32FC1)};
  const std::vector<cv::Mat> spread = {cv::Mat::ones(pair.H, pair.W, CV_32FC1), cv::Mat::ones(pair.H, pair.W, CV_32FC1)};
  zor::stitcher::ColorAdjustmentRaw raw;
  raw.setAlphaAndMaps(pair.maps, none, spread);
  cv::Mat gains;
  raw.getColorAlpha({pair.Image(0, CV_16UC3, 40000, {1, 1, 1}), pair.Image(1, CV_16UC3, 32000, {1, 1, 1})}, gains, 0);
  // Lens 1 raised by the ratio everywhere, lens 0 left at 1: no 0/0 anywhere.
  double lo, hi;
  // Lowest and highest value are both held to the same number, which pins down the whole half and
  // not just its mean.
  cv::minMaxLoc(gains.rowRange(0, pair.H).reshape(1), &lo, &hi);
  EXPECT_NEAR(lo, 1, 1e-5);
  EXPECT_NEAR(hi, 1, 1e-5);
  cv::minMaxLoc(gains.rowRange(pair.H, 2 * pair.H).reshape(1), &lo, &hi);
  EXPECT_NEAR(lo, raw.lastRatio(), 1e-4);
  EXPECT_NEAR(hi, raw.lastRatio(), 1e-4);
}

TEST(RawColourGain, CorrelationMaskAndMapMask) {
  cv::Mat a(5, 5, CV_16UC1), b(5, 5, CV_16UC1), zero = cv::Mat::zeros(5, 5, CV_16UC1), mask;
  // The pattern repeats after 7 values on rows of 5, so neighbouring pixels differ and the
  // correlation has contrast to work on. The values run from 200 to 422.
  for (int i = 0; i < 25; ++i) {
    a.at<uint16_t>(i / 5, i % 5) = static_cast<uint16_t>(200 + 37 * (i % 7));
    b.at<uint16_t>(i / 5, i % 5) = static_cast<uint16_t>(a.at<uint16_t>(i / 5, i % 5) / 2);
  }
  zor::stitcher::ColorAdjustmentRaw raw;
  // Doubling a picture does not change its normalised correlation, so the centre is accepted. The
  // zero pictures below have no variance at all and must be rejected, not divided by it.
  raw.calcMaskNccUshort(a, a * 2, mask);
  EXPECT_EQ(mask.at<uint8_t>(2, 2), 255);
  EXPECT_EQ(mask.at<uint8_t>(0, 2), 0);  // border stays 0
  raw.calcMaskNccUshort(zero, zero, mask);
  EXPECT_EQ(cv::countNonZero(mask), 0);

  // Only the middle entry has both coordinates above 0. A single coordinate of 0 is enough to mark
  // a position as unmapped.
  cv::Mat map(1, 3, CV_32FC2), m;
  map.at<cv::Vec2f>(0, 0) = cv::Vec2f(0, 0.5f);
  map.at<cv::Vec2f>(0, 1) = cv::Vec2f(0.5f, 0.5f);
  map.at<cv::Vec2f>(0, 2) = cv::Vec2f(0.5f, 0);
  raw.getMaskFromMap(map, m, 0);
  EXPECT_EQ(m.at<float>(0, 0), 0.f);
  EXPECT_EQ(m.at<float>(0, 1), 1.f);
  EXPECT_EQ(m.at<float>(0, 2), 0.f);
}

}  // namespace
