#include "color_adjustment.h"

#include <gtest/gtest.h>

#include "lens_pair_fixture.h"

namespace {

constexpr char kPair[] = "2_47_48_48_0.000_0.000_180.000_47_144_48_0_0_0_192_96_3113";

// The matcher set up as the blender does.
// With sameLens both lenses use lens 0's map, so equal images warp to
// equal pixels.
std::unique_ptr<zor::ColorAdjustment> Matcher(const colortest::LensPair& pair, int method, bool sameLens = false) {
  auto c = std::make_unique<zor::ColorAdjustment>();
  zor::Offset offset;
  offset.setOffset(kPair);
  c->setOffset(offset);
  c->setSphereMap(pair.sphere);
  std::vector<cv::Mat> alphas = pair.alphas, maps = pair.maps;
  if (sameLens) maps[1] = maps[0];
  c->setEye2SphereAlpha(alphas);
  c->setEye2SphereMap(maps);
  c->setMethodType(method);
  c->setBGRAlphaCompensate(false);
  return c;
}

void MinMax(const cv::Mat& m, double& lo, double& hi) { cv::minMaxLoc(m.reshape(1), &lo, &hi); }

TEST(ColorAdjustment, RotationMapOfTheAxes) {
  const colortest::LensPair pair;
  auto c = Matcher(pair, 0);
  cv::Mat dirs(1, 4, CV_32FC3);
  dirs.at<cv::Vec3f>(0, 0) = cv::Vec3f(2, 0, 0);  // length does not matter
  dirs.at<cv::Vec3f>(0, 1) = cv::Vec3f(0, 1, 0);
  dirs.at<cv::Vec3f>(0, 2) = cv::Vec3f(0, 0, 1);
  dirs.at<cv::Vec3f>(0, 3) = cv::Vec3f(0, 0, -1);
  c->setSphereMap(dirs);
  cv::Mat out(1, 4, CV_32FC2);
  c->getRotMap(out, cv::Mat::eye(3, 3, CV_32FC1));
  EXPECT_NEAR(out.at<cv::Vec2f>(0, 0)[0], 4, 1e-5);
  EXPECT_NEAR(out.at<cv::Vec2f>(0, 1)[0], 3, 1e-5);
  EXPECT_NEAR(out.at<cv::Vec2f>(0, 2)[1], 0, 1e-5);
  EXPECT_NEAR(out.at<cv::Vec2f>(0, 3)[1], 0, 1e-5);  // H' - 1 = 0 with one row
}

TEST(ColorAdjustment, SetUpAndMethodZero) {
  const colortest::LensPair pair;
  auto c = Matcher(pair, 0);
  ASSERT_EQ(c->masks().size(), 2u);
  // Overlap: both rotated alphas above 0.
  EXPECT_GT(cv::countNonZero(c->overlap()), 0);
  EXPECT_LT(cv::countNonZero(c->overlap()), pair.W * pair.H / 2);
  const cv::Mat img = pair.Image(0, CV_8UC3, 255, {1, 1, 1});
  c->setImage({img, img});
  cv::Mat gains;
  c->getBGRAlpha(gains);
  ASSERT_EQ(gains.rows, 2 * pair.H);
  EXPECT_EQ(cv::countNonZero(gains.reshape(1) != 0), 0);  // untouched zeros

  cv::Mat mask(3, 2, CV_8UC1, cv::Scalar(7));
  cv::Mat alpha = (cv::Mat_<float>(1, 3) << 0.f, 0.000001f, -1.f);
  zor::ColorAdjustment::getMaskFromAlpha(alpha, mask);
  ASSERT_EQ(mask.size(), alpha.size());
  EXPECT_EQ(mask.at<uint8_t>(0, 0), 0);
  EXPECT_EQ(mask.at<uint8_t>(0, 1), 255);
  EXPECT_EQ(mask.at<uint8_t>(0, 2), 0);

  // Three alphas: three masks, a gain image of 3H rows, the overlap kept.
  const cv::Mat overlap = c->overlap().clone();
  std::vector<cv::Mat> three = {pair.alphas[0], pair.alphas[1], pair.alphas[0]};
  c->setEye2SphereAlpha(three);
  c->getBGRAlpha(gains);
  EXPECT_EQ(gains.rows, 3 * pair.H);
  EXPECT_EQ(cv::countNonZero(c->overlap() != overlap), 0);
}

TEST(ColorAdjustment, MeanMethodOnEqualLensesGivesOne) {
  const colortest::LensPair pair;
  const cv::Mat img = pair.Image(0, CV_8UC3, 255, {1, 1, 1});
  auto same = Matcher(pair, 1, true);
  same->setImage({img, img});
  cv::Mat gains;
  same->getBGRAlpha(gains);
  double lo, hi;
  MinMax(gains, lo, hi);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 1);

  // Two lenses of one scene: sampling differs a little, the gains hardly.
  auto c = Matcher(pair, 1);
  c->setImage({img, pair.Image(1, CV_8UC3, 255, {1, 1, 1})});
  c->getBGRAlpha(gains);
  MinMax(gains, lo, hi);
  EXPECT_GT(lo, 0.97);
  EXPECT_LT(hi, 1.03);
}

TEST(ColorAdjustment, MeanMethodRampsOnAUniformPair) {
  const colortest::LensPair pair;
  auto c = Matcher(pair, 1, true);
  const cv::Mat a(pair.S, pair.S, CV_8UC3, cv::Scalar(120, 100, 100)), b(pair.S, pair.S, CV_8UC3, cv::Scalar(80, 100, 100));
  c->setImage({a, b});
  cv::Mat gains;
  c->getBGRAlpha(gains);
  std::vector<cv::Mat> ch0, ch1;
  cv::split(gains.rowRange(0, pair.H), ch0);
  cv::split(gains.rowRange(pair.H, 2 * pair.H), ch1);
  double lo, hi;
  // avg 100, k = -0.8 and 0.8: lens 0 falls to 1 - 0.8 * 47 / 64 in its far rows.
  MinMax(ch0[0], lo, hi);
  EXPECT_EQ(hi, 1);
  EXPECT_GE(lo, 1 - 0.8 * 47 / 64 - 1e-5);
  EXPECT_LT(lo, 0.5);
  MinMax(ch1[0], lo, hi);
  EXPECT_EQ(lo, 1);
  EXPECT_LE(hi, 1 + 0.8 * 47 / 64 + 1e-5);
  EXPECT_GT(hi, 1.5);
  // Equal means in the other channels: gain 1.
  MinMax(ch0[1], lo, hi);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 1);
}

TEST(ColorAdjustment, BandMeans) {
  // Rows 0..3 of 2 columns, band -1..1 wraps to rows 3 and 0.
  cv::Mat a(4, 2, CV_8UC3, cv::Scalar(10, 10, 10)), b(4, 2, CV_8UC3, cv::Scalar(20, 20, 20));
  a.row(3).setTo(cv::Scalar(50, 50, 50));
  b.row(3).setTo(cv::Scalar(80, 80, 80));  // difference 30: refused at threshold 30
  const cv::Mat mask(4, 2, CV_8UC1, cv::Scalar(255));
  cv::Scalar m1, m2;
  zor::ColorAdjustment::meanImage(a, b, mask, m1, m2, -1, 1, 30);
  EXPECT_EQ(m1[0], 10);
  EXPECT_EQ(m2[0], 20);
  zor::ColorAdjustment::meanImage(a, b, mask, m1, m2, -1, 1, 31);
  EXPECT_EQ(m1[0], 30);
  zor::ColorAdjustment::meanImage(a, b, mask, m1, m2, 2, 2, 255);
  EXPECT_EQ(m1, cv::Scalar(0, 0, 0, 0));
  std::vector<cv::Vec3b> l1, l2;
  zor::ColorAdjustment::meanImage(a, b, mask, l1, l2, -1, 1, 31);
  EXPECT_EQ(l1.size(), 4u);
  const cv::Mat w16(4, 2, CV_16UC1, cv::Scalar(1000));
  zor::ColorAdjustment::meanImage(w16, w16, mask, m1, m2, 0, 4, 10000);
  EXPECT_EQ(m1, cv::Scalar(1000, 0, 0, 0));
}

TEST(ColorAdjustment, EdgeGainBeyondNineTenthsOfTheRadius) {
  const colortest::LensPair pair;
  auto c = Matcher(pair, 1);
  zor::Offset offset;
  offset.setOffset("2_10_50_50_0_0_180_10_150_50_0_0_0_200_100_3113");
  c->setOffset(offset);
  // Lens maps of a 1 x 3 panorama: fisheye positions at 0.9, 1.0 and 1.2 radii.
  colortest::LensPair tiny;
  tiny.W = 3;
  tiny.H = 1;
  cv::Mat sphere(1, 3, CV_32FC3, cv::Scalar(1, 0, 0));
  c->setSphereMap(sphere);
  cv::Mat map(1, 3, CV_32FC2);
  map.at<cv::Vec2f>(0, 0) = cv::Vec2f(59.f / 200, 0.5f);
  map.at<cv::Vec2f>(0, 1) = cv::Vec2f(60.f / 200, 0.5f);
  map.at<cv::Vec2f>(0, 2) = cv::Vec2f(62.f / 200, 0.5f);
  std::vector<cv::Mat> maps = {map, map};
  c->setEye2SphereMap(maps);
  c->setBGRAlphaCompensate(true);
  const cv::Mat& g = c->edgeGain();
  ASSERT_EQ(g.rows, 2);
  EXPECT_EQ(g.at<float>(0, 0), 1.f);
  EXPECT_NEAR(g.at<float>(0, 1), 1.1f, 1e-5);
  EXPECT_NEAR(g.at<float>(0, 2), 1.3f, 1e-5);

  // A version-3 lens 1 of a lens type without a field of view has radius 0:
  // no rim to brighten, and no division by it.
  offset.setOffset(
      "2_1.7_20_20_50_50_0_0_180_0_0_0_0_0_0_0_0_200_100_15_1.7_20_20_150_50_0_0_0_0_0_0_0_0_0_0_0_200_100_5_199680");
  std::vector<float> cx, cy, r;
  offset.getCircle(cx, cy, r);
  ASSERT_EQ(r, (std::vector<float>{r[0], 0.f}));
  c->setOffset(offset);
  c->setBGRAlphaCompensate(true);
  const cv::Mat& none = c->edgeGain();
  ASSERT_EQ(none.rows, 2);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(none.at<float>(1, x), 1.f) << x;
}

TEST(ColorAdjustment, GammaMethodKeepsTablesFor16Bit) {
  const colortest::LensPair pair;
  auto c = Matcher(pair, 2);
  const cv::Mat w(pair.S, pair.S, CV_16UC1, cv::Scalar(500));
  c->setImage({w, w});
  EXPECT_TRUE(c->toneTable(0).empty());
  // 8-bit lenses, lens 1 darker: lens 1's table lifts its levels.
  const cv::Mat a = pair.Image(0, CV_8UC3, 120, {1, 1, 1}), b = pair.Image(1, CV_8UC3, 100, {1, 1, 1});
  c->setImage({a, b});
  ASSERT_EQ(c->toneTable(0).size(), 256u);
  EXPECT_LT(c->toneTable(0)[60][0], c->toneTable(1)[60][0]);
}

}  // namespace
