/*
 * Tests the stabilizer from fed frames to finished maps, and its path smoothing on made-up
 * rotations. SetResolution and SetOffset give the lens, SetRenderPara the output camera, and
 * FeedFrame or SetMotions the frames and relative rotations. GenerateStabilizationMotions turns
 * these into one correction per frame, and GetMap combines correction, output camera and lens into
 * source pixels. GetMap therefore fails until the corrections have been generated and while there
 * is no lens.
 */
#include "vision_stabilizer_fisheye.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "fisheye_clip.h"

namespace zor {
namespace visionstab {
namespace {

using test::LensAt;
using test::LensOffset;

std::string ClipOffset() { return LensOffset(LensAt(1920, 1080)); }

// A float matrix, the type in which the estimator returns its rotations.
cv::Mat Rotation(const Eigen::Vector3d& axis, double deg) {
  const Eigen::Matrix3d r = Eigen::AngleAxisd(deg * M_PI / 180, axis.normalized()).toRotationMatrix();
  cv::Mat m(3, 3, CV_32F);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.at<float>(i, j) = float(r(i, j));
  return m;
}

// Compares the angle of the rotation, in radians, and so accepts q as well as -q, which stand for
// the same rotation.
bool IsIdentity(const Eigen::Quaterniond& q, double tol = 1e-9) {
  return Eigen::AngleAxisd(q.normalized()).angle() < tol;
}

TEST(VisionStabilizerFisheye, RenderParametersCentreTheOutputCamera) {
  VisionStabilizerFisheyeImpl s;
  // The height is 1920 times the ratio, so 1080. Pixel centres run from 0 to 1919, which puts the
  // middle at 1919 / 2 = 959.5. With a second argument of 0 and a half angle of 45 degrees, the
  // focal is 959.5 / tan(45) = 959.5.
  s.SetRenderPara(M_PI / 2, 0, 1920, 1080.0 / 1920);
  EXPECT_DOUBLE_EQ(s.outputFx(), 959.5);
  EXPECT_DOUBLE_EQ(s.outputCx(), 959.5);
  EXPECT_DOUBLE_EQ(s.outputCy(), 539.5);
  EXPECT_NEAR(s.outputFy(), s.outputFx(), 1e-9);
  for (const double xi : {0.3, 1.0, 2.5}) {
    s.SetRenderPara(100 * M_PI / 180, xi, 1280, 0.75);
    EXPECT_NEAR(s.outputFy(), s.outputFx(), 1e-9 * s.outputFx()) << xi;
    // The half-width sees half the field of view.
    const Eigen::Vector3d edge = s.OutputRay(0, s.outputCy());
    EXPECT_NEAR(std::acos(edge.z()), 50 * M_PI / 180, 1e-9) << xi;
  }
}

TEST(VisionStabilizerFisheye, TheLensIsBuiltAtTheWorkingResolution) {
  VisionStabilizerFisheyeImpl s;
  s.SetResolution(cv::Point(720, 405));
  // A resolution alone gives no lens; the offset that follows builds it at the size already set.
  EXPECT_EQ(s.lens(), nullptr);
  s.SetOffset(ClipOffset());
  ASSERT_NE(s.lens(), nullptr);
  EXPECT_EQ(s.lens()->getImageSize(), Eigen::Vector2d(720, 405));
  EXPECT_NEAR(s.lens()->getCenter().x(), 359.5, 1e-3);
  EXPECT_EQ(s.lensFov(), 190);
  // The focal stays in pixels of the full 1920 by 1080 frame although the lens itself works at 720
  // by 405, and the radius below follows from it.
  EXPECT_NEAR(s.lensFocalMean(), LensAt(1920, 1080).focal, 1e-3);
  EXPECT_NEAR(s.lensRadius(), 0.5 * s.lensFocalMean() * 190, 1e-9);
  // An offset that does not parse leaves no lens, and so no map.
  s.SetOffset("1_2_3");
  EXPECT_EQ(s.lens(), nullptr);
  // One frame with corrections and render parameters, so that the lack of a lens is what makes
  // GetMap fail.
  s.SetMotions({}, {}, 1);
  s.SetRenderPara(M_PI / 2, 0, 64, 0.5);
  s.GenerateStabilizationMotions();
  StabMap map(4, 4);
  EXPECT_FALSE(s.GetMap(0, map));
}

TEST(VisionStabilizerFisheye, FeedingKeepsOneRotationPerPairOfWorkingImages) {
  VisionStabilizerFisheyeImpl s;
  s.SetResolution(cv::Point(360, 203));
  s.SetOffset(LensOffset(LensAt(360, 203)));
  s.SetMotionEstimator(s.GetMotionEstimator());
  const cv::Mat small = test::RenderClipFrame(0, 360, 203);
  s.FeedFrame(small, 0);
  // The frame already has the working size and needs no resize, yet it must be copied, as the
  // caller may reuse its buffer for the next image.
  EXPECT_NE(s.previousFrame().data, small.data);
  EXPECT_EQ(cv::norm(s.previousFrame(), small, cv::NORM_INF), 0);
  // Twice the working size, so this frame goes through the area resize that is repeated below for
  // comparison.
  const cv::Mat big = test::RenderClipFrame(1, 720, 406);
  s.FeedFrame(big, 33.3);
  cv::Mat area;
  cv::resize(big, area, cv::Size(360, 203), 0, 0, cv::INTER_AREA);
  EXPECT_EQ(cv::norm(s.previousFrame(), area, cv::NORM_INF), 0);
  s.FeedFrame(cv::Mat(), 66.7);             // an empty frame: counted, no pair
  s.FeedFrame(test::RenderClipFrame(3, 360, 203), 100.0);  // follows the empty one: no pair either
  s.FeedFrame(test::RenderClipFrame(4, 360, 203), 133.4);
  EXPECT_EQ(s.frameCount(), 5);
  // Times are cut to whole milliseconds, not rounded: 66.7 becomes 66.
  EXPECT_EQ(s.timestamps(), (std::vector<int>{0, 33, 66, 100, 133}));
  // Five frames have four neighbouring pairs, but frame 2 is empty, so just 0-1 and 3-4 are
  // estimated.
  EXPECT_EQ(s.relativeRotations().size(), 2u);
  EXPECT_EQ(s.estimateFlags().size(), 2u);
  // The pairs around the empty frame count as failed.
  const std::vector<bool> pairs = s.PairFlags();
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_FALSE(pairs[1]);
  EXPECT_FALSE(pairs[2]);
  EXPECT_EQ(pairs[0], bool(s.estimateFlags()[0]));
  s.Reset();
  EXPECT_EQ(s.frameCount(), 0);
  EXPECT_TRUE(s.timestamps().empty());
  EXPECT_TRUE(s.previousFrame().empty());
  // Reset goes back to the default resolution but keeps the lens, so the offset need not be set
  // again.
  EXPECT_EQ(s.workingResolution(), cv::Point(720, 720));
  EXPECT_NE(s.lens(), nullptr);
}

TEST(VisionStabilizerFisheye, MapsByIndexAndByTime) {
  VisionStabilizerFisheyeImpl s;
  s.SetResolution(cv::Point(720, 405));
  s.SetOffset(ClipOffset());
  // Empty frames are enough here: they add timestamps, 0, 33, 66 and 100, without any motion
  // estimate.
  for (const double t : {0.0, 33.4, 66.7, 100.0}) s.FeedFrame(cv::Mat(), t);
  StabMap map(27, 48);
  EXPECT_FALSE(s.GetMap(0, map));  // no corrections yet
  s.SetRenderPara(M_PI / 2, 0, 1920, 1080.0 / 1920);
  s.GenerateStabilizationMotions();
  ASSERT_EQ(s.corrections().size(), 4u);
  EXPECT_FALSE(s.GetMap(4, map));
  EXPECT_FALSE(s.GetMap(-1, map));
  // A map needs at least two rows and two columns, so a single row or column is refused.
  StabMap row(1, 48), column(27, 1);
  EXPECT_FALSE(s.GetMap(0, row));
  EXPECT_FALSE(s.GetMap(0, column));
  ASSERT_TRUE(s.GetMap(1, map));
  // The centre of the output sees the lens centre (identity corrections).
  StabMap odd(3, 3);
  ASSERT_TRUE(s.GetMap(1, odd));
  EXPECT_NEAR(odd(1, 1).x(), 359.5, 1e-3);
  EXPECT_NEAR(odd(1, 1).y(), 202.0, 1e-3);
  StabMap by_time(27, 48);
  // A double selects the lookup by time, which takes a frame less than 8 ms away. Against the
  // stored 33, a time of 40.9 is 7.9 away and found, while 41.0 and 25.0 are exactly 8 away and
  // are not. Times before the first frame and after the last follow the same rule.
  for (const auto& [ms, found] : std::vector<std::pair<double, bool>>{
           {40.9, true}, {25.0, false}, {26.0, true}, {41.0, false}, {-5.0, true}, {-8.0, false}, {107.9, true}, {108.0, false}}) {
    EXPECT_EQ(s.GetMap(ms, by_time), found) << ms;
  }
  // The nearest stored time is 33, frame 1, so this map must equal the one fetched by index above.
  ASSERT_TRUE(s.GetMap(40.0, by_time));
  for (int r = 0; r < 27; ++r)
    for (int c = 0; c < 48; ++c) EXPECT_EQ(by_time(r, c), map(r, c));
  // The lens moved to the full frame size: the same map, in full-size pixels.
  s.SetResolution(cv::Point(1920, 1080));
  ASSERT_TRUE(s.GetMap(1, odd));
  EXPECT_NEAR(odd(1, 1).x(), 959.5, 1e-3);
}

TEST(VisionStabilizerFisheye, RaysOutsideTheLensMapToMinusOne) {
  VisionStabilizerFisheyeImpl s;
  s.SetResolution(cv::Point(720, 405));
  s.SetOffset(ClipOffset());
  s.FeedFrame(cv::Mat(), 0);
  s.SetRenderPara(178 * M_PI / 180, 1.0, 1000, 1.0);
  s.GenerateStabilizationMotions();
  StabMap map(5, 5);
  ASSERT_TRUE(s.GetMap(0, map));
  // Confirms that the corner looks past half of the 190 degree field of view. Otherwise the check
  // on (-1, -1) would test nothing.
  ASSERT_GT(std::acos(s.OutputRay(0, 0).z()), 95 * M_PI / 180);
  EXPECT_EQ(map(0, 0), Eigen::Vector2f(-1, -1));  // a corner, beyond the lens
  EXPECT_NE(map(2, 2), Eigen::Vector2f(-1, -1));
}

TEST(PathSmoothing, OneOrTwoFramesGiveIdentityCorrections) {
  for (int n : {1, 2}) {
    VisionStabilizerFisheyeImpl s;
    s.SetResolution(cv::Point(720, 405));
    s.SetOffset(ClipOffset());
    s.SetRenderPara(M_PI / 2, 0, 1920, 1080.0 / 1920);
    // One frame has no pair and two frames have one, here a turn of 3 degrees that must be left
    // uncorrected.
    s.SetMotions(n == 2 ? std::vector<cv::Mat>{Rotation({0, 1, 0}, 3)} : std::vector<cv::Mat>{},
                 std::vector<bool>(size_t(n - 1), true), n);
    s.GenerateStabilizationMotions();
    ASSERT_EQ(s.corrections().size(), size_t(n));
    for (const auto& c : s.corrections()) EXPECT_TRUE(IsIdentity(c, 1e-6)) << n;
  }
}

// Weights for n frames when the given pairs failed. Pair i joins frames i and i + 1, so there is
// one flag fewer than frames. The rotations are identities, as the flags alone are varied.
std::vector<float> Weights(int n, const std::vector<int>& failed) {
  VisionStabilizerFisheyeImpl s;
  std::vector<bool> flags(size_t(n - 1), true);
  for (int i : failed) flags[size_t(i)] = false;
  s.SetMotions(std::vector<cv::Mat>(size_t(n - 1), cv::Mat::eye(3, 3, CV_32F)), flags, n);
  std::vector<float> w;
  s.GenerateWeights(w);
  return w;
}

TEST(PathSmoothing, WeightsRampAroundFailedPairs) {
  EXPECT_EQ(Weights(60, {}), std::vector<float>(60, 0.0f));
  // One failed pair far from the start: 1 at both frames, 0.9 .. 0.2 after, 0.9 .. 0.1 before.
  const auto one = Weights(80, {40});
  EXPECT_EQ(one[40], 1.0f);
  EXPECT_EQ(one[41], 1.0f);
  // The ramp after the failure reaches zero at frame 50, nine frames past 41, whereas the one
  // before it lasts until frame 31 and is zero at 30.
  for (int k = 1; k <= 8; ++k) EXPECT_NEAR(one[size_t(41 + k)], 1.0 - 0.1 * k, 1e-6) << k;
  EXPECT_EQ(one[50], 0.0f);
  for (int k = 1; k <= 9; ++k) EXPECT_NEAR(one[size_t(40 - k)], 1.0 - 0.1 * k, 1e-6) << k;
  EXPECT_EQ(one[30], 0.0f);
  // Two failed pairs closer than 21 frames: everything between them is 1.
  const auto close = Weights(100, {40, 55});
  for (int k = 40; k <= 56; ++k) EXPECT_EQ(close[size_t(k)], 1.0f) << k;
  // 21 frames apart: each keeps its ramps.
  const auto apart = Weights(100, {40, 62});
  // Frame 45 is four after the failed frame 41, giving 1 - 0.4. Frame 55 is seven before 62,
  // giving 1 - 0.7. Frame 51 lies outside both ramps.
  EXPECT_NEAR(apart[45], 0.6, 1e-6);
  EXPECT_NEAR(apart[55], 0.3, 1e-6);
  EXPECT_EQ(apart[51], 0.0f);
  // A failed pair within the first 21 frames: every frame before it is 1.
  const auto early = Weights(60, {15});
  for (int k = 0; k <= 16; ++k) EXPECT_EQ(early[size_t(k)], 1.0f) << k;
  EXPECT_NEAR(early[17], 0.9, 1e-6);
}

TEST(PathSmoothing, SmoothingRemovesShakeAndFailedPairsKeepTheirRawOrientation) {
  VisionStabilizerFisheyeImpl s;
  s.SetResolution(cv::Point(720, 405));
  s.SetOffset(ClipOffset());
  s.SetRenderPara(M_PI / 2, 0, 1920, 1080.0 / 1920);
  const int n = 90;
  std::vector<cv::Mat> rel;
  std::vector<bool> flags(size_t(n - 1), true);
  flags[60] = false;
  // The turns cancel in pairs, so the integrated angle goes 0, -1, 0, -1 and so on: pure shake
  // without a pan.
  for (int i = 0; i + 1 < n; ++i) rel.push_back(Rotation({0, 1, 0}, (i % 2 ? 1.0 : -1.0)));
  s.SetMotions(rel, flags, n);
  s.GenerateStabilizationMotions();
  ASSERT_EQ(s.corrections().size(), size_t(n));
  // Raw orientation alternates by 1 degree; the corrected one barely moves.
  for (int i = 20; i < 40; ++i) {
    // Frame i's raw orientation (the transposed integrated rotation).
    const Eigen::Quaterniond raw_i(Eigen::AngleAxisd((i % 2 ? 1.0 : 0.0) * M_PI / 180, Eigen::Vector3d::UnitY()));
    // The correction applied to the raw orientation gives the smoothed one. The raw angles
    // alternate between 0 and 1 degree, so a steady path sits near 0.5, within the bounds of 0.25
    // and 0.75.
    const Eigen::Quaterniond steady = raw_i * s.corrections()[size_t(i)].normalized();
    EXPECT_LT(Eigen::AngleAxisd(steady).angle() * 180 / M_PI, 0.75) << i;
    EXPECT_GT(Eigen::AngleAxisd(steady).angle() * 180 / M_PI, 0.25) << i;
  }
  // Pair 60 joins frames 60 and 61. Both have weight 1, which keeps their raw orientation, and so
  // the correction is the identity.
  EXPECT_TRUE(IsIdentity(s.corrections()[60], 1e-6));
  EXPECT_TRUE(IsIdentity(s.corrections()[61], 1e-6));
}

TEST(PathSmoothing, TheBoundaryBisectionStopsAtTheLensEdge) {
  VisionStabilizerFisheyeImpl s;
  s.SetResolution(cv::Point(720, 405));
  s.SetOffset(ClipOffset());
  s.SetRenderPara(M_PI / 2, 0, 1920, 1080.0 / 1920);
  const Eigen::Quaterniond raw = Eigen::Quaterniond::Identity();
  // This check and the one on far set up the search: one end inside the lens and the other
  // outside, with the edge between them.
  ASSERT_FALSE(s.CheckIfOutOfBoundry(raw));
  const Eigen::Quaterniond far(Eigen::AngleAxisd(80 * M_PI / 180, Eigen::Vector3d::UnitY()));
  ASSERT_TRUE(s.CheckIfOutOfBoundry(far));
  Eigen::Quaterniond q = far;
  s.BoundaryConstrainOrient(raw, q);
  EXPECT_FALSE(s.CheckIfOutOfBoundry(q));
  // One bisection step (1/128) further toward the smoothed value is outside.
  double fraction = 0;
  // Walks from far toward raw in the same steps of 1/128 and stops at the first orientation
  // inside. The bisection must arrive at exactly that one, hence the angle of 0.0 below.
  for (int k = 1; k <= 128; ++k)
    if (!s.CheckIfOutOfBoundry(Slerp(far, raw, k / 128.0))) {
      fraction = k / 128.0;
      break;
    }
  EXPECT_EQ(Eigen::AngleAxisd(q.normalized() * Slerp(far, raw, fraction).normalized().inverse()).angle(), 0.0);
  // No fraction inside (the output wider than the lens): the raw orientation.
  s.SetRenderPara(178 * M_PI / 180, 1.0, 1920, 1.0);
  ASSERT_TRUE(s.CheckIfOutOfBoundry(raw));
  q = far;
  // Even raw is out of bounds here, so no blend can satisfy the check and q has to fall back to
  // raw.
  s.BoundaryConstrainOrient(raw, q);
  EXPECT_TRUE(IsIdentity(q));
}

TEST(PathSmoothing, SlerpFollowsItsDefinition) {
  const Eigen::Quaterniond a = Eigen::Quaterniond::Identity();
  const Eigen::Quaterniond b(Eigen::AngleAxisd(0.6, Eigen::Vector3d::UnitX()));
  const Eigen::Quaterniond half = Slerp(a, b, 0.5);
  EXPECT_NEAR(Eigen::AngleAxisd(half).angle(), 0.3, 1e-12);
  // The short way round for opposite signs, and the linear blend when parallel.
  Eigen::Quaterniond nb = b;
  // The negated coefficients describe the same rotation, but blending without a sign check would
  // take the long way round.
  nb.coeffs() *= -1;
  EXPECT_NEAR(Eigen::AngleAxisd(Slerp(a, nb, 0.5).normalized()).angle(), 0.3, 1e-12);
  // For equal inputs the angle between them is 0, and the usual formula would divide by its sine.
  EXPECT_EQ(Slerp(a, a, 0.25).coeffs(), a.coeffs());
}

}  // namespace
}  // namespace visionstab
}  // namespace zor
