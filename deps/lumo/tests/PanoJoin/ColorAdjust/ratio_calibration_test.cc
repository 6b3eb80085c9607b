/*
 * Checks exposure gain solving between two lenses and the tone curves built from the gains. The
 * curve tests fix a gain and look at single points of the curve, while the gain test makes two
 * sample lists with a known brightness ratio, solves for the gains and feeds them back through
 * getMapping. That closes the loop from samples to tables.
 */
#include "ratio_calibration.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(RatioCalibration, ToneCurves) {
  struct Case {
    double gain, exponent;
  };
  for (const Case& c : {Case{0.5, 3.5587}, Case{0.8, 2.0093}, Case{1.1, 0.4602}, Case{1.5, -2.5057}}) {
    const ratioCalibration::ToneCurve t = ratioCalibration::toneCurve(c.gain);
    // The base is the level over 100, so level 128 enters as 1.28; with gain 0.5 both parts must
    // give 64 there.
    EXPECT_NEAR(t.p, c.exponent, 1e-3) << c.gain;
    // The power part meets the line at 128 and reaches 255 at 255.
    EXPECT_NEAR(std::pow(1.28, t.p) * t.K + t.C, 128 * c.gain, 1e-2) << c.gain;
    EXPECT_NEAR(ratioCalibration::toneValue(t, c.gain, 255), 255, 1e-2) << c.gain;
  }
  const ratioCalibration::ToneCurve one = ratioCalibration::toneCurve(1.0);
  EXPECT_NEAR(one.p, 1, 1e-7);
  const std::vector<cv::Vec3b> table = ratioCalibration::getMapping(1.0);
  ASSERT_EQ(table.size(), 256u);
  for (int v = 0; v < 256; ++v) {
    EXPECT_NEAR(ratioCalibration::toneValue(one, 1.0, v), v, 1e-4);
    EXPECT_LE(std::abs(table[v][0] - v), 1) << v;
    EXPECT_EQ(table[v][0], table[v][2]);
  }
  // No root: the search only steps down.
  EXPECT_LT(ratioCalibration::toneCurve(2.0).p, -190);
}

TEST(RatioCalibration, PairResidual) {
  // Both lenses share one histogram, so equal gains cancel exactly and a gain difference must
  // leave a positive residual.
  std::vector<unsigned> h(256, 0);
  for (int k = 20; k < 200; ++k) h[k] = k % 7 + 1;
  EXPECT_EQ(ratioCalibration::computeRes_abc(h, h, 1.1, 1.1), 0);
  EXPECT_GT(ratioCalibration::computeRes_abc(h, h, 1.1, 1.0), 0);
}

TEST(RatioCalibration, DarkSceneGainsAreTheirRatio) {
  std::mt19937 rng(7);
  // The brightest sample becomes 100 * 1.25 = 125, which stays below 128, where the curve is still
  // the plain line.
  std::uniform_int_distribution<int> level(8, 100);
  std::vector<cv::Vec3b> lens0, lens1;
  const double k = 1.25;  // lens 1 is brighter
  for (int i = 0; i < 4000; ++i) {
    const cv::Vec3b c(level(rng), level(rng), level(rng));
    lens0.push_back(c);
    lens1.push_back(cv::Vec3b(cv::saturate_cast<uint8_t>(c[0] * k), cv::saturate_cast<uint8_t>(c[1] * k),
                              cv::saturate_cast<uint8_t>(c[2] * k)));
  }
  // Entry i of A is matched against entry i of B, so the pair is listed once from either lens.
  std::vector<std::vector<cv::Vec3b>> A = {lens0, lens1}, B = {lens1, lens0};
  std::vector<double> gains;
  ratioCalibration::calibrateExposure_points(A, B, gains);
  ASSERT_EQ(gains.size(), 2u);
  EXPECT_NEAR(gains[0] / gains[1], k, 0.02);
  EXPECT_NEAR(gains[0] * gains[1], 1, 1e-4);
  // The tone tables bring lens 0 onto lens 1 in the dark levels.
  const std::vector<cv::Vec3b> t0 = ratioCalibration::getMapping(gains[0]), t1 = ratioCalibration::getMapping(gains[1]);
  // The gains are near 1.118 and 0.894, so level 80 of lens 0 and level 100 of lens 1 both land
  // near 89.
  for (int v : {16, 40, 80}) EXPECT_NEAR(t0[v][0], t1[cv::saturate_cast<uint8_t>(v * k)][0], 2) << v;

  // Nothing to solve without sample lists.
  std::vector<std::vector<cv::Vec3b>> none;
  std::vector<double> kept = {3.0};
  ratioCalibration::calibrateExposure_points(none, none, kept);
  EXPECT_EQ(kept, std::vector<double>{3.0});
}

}  // namespace
