/*
 * Checks the solvers behind the estimator on synthetic rays with a known pose: the rotation and
 * essential matrix searches, the refinement of a rotation, and the random generator whose draws
 * are expected to repeat. Load writes both ray lists straight into the estimator, so no lens,
 * image or resolution is involved. RotationRansac, FindRTFromSpherePairs, SolveRotation and
 * OptimizeRotLM then work on those stored lists, while RansacE, InliersCount and
 * BuildNormalEquations are given theirs as arguments. Fixed seeds make the rays the same on each
 * run, so the bounds are not a matter of luck.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <opencv2/calib3d.hpp>

#include "motion_estimator.h"
#include "synthetic_rays.h"

namespace zor {
namespace visionstab {
namespace {

using test::AxisAngle;
using test::MakeRays;
using test::RotationErrorDeg;
using test::ToEigen;

FMotionEstimator::Options DriverOptions() {
  FMotionEstimator::Options o;
  o.minMatches = 40;
  return o;
}

// Replaces both lists through the references the accessors return. Entry i of one list must match
// entry i of the other; the pixel points stay untouched.
void Load(FMotionEstimator& e, const test::RayPairs& rays) {
  e.previousRays() = rays.previous;
  e.currentRays() = rays.current;
}

// The seed picks the random rays and also labels the case in a failure message.
struct PoseCase {
  Eigen::Vector3d axis;
  double degrees;
  uint32_t seed;
};

const PoseCase kPoses[] = {
    {{0, 1, 0}, 1.5, 1}, {{1, 0, 0}, -3.0, 2}, {{0.3, -0.5, 1}, 0.7, 3}, {{1, 1, 0.2}, 5.0, 4}, {{0, 0, 1}, 2.0, 5},
};

// With no translation and 30 % outliers, about 210 of the 300 pairs fit the true rotation, which
// leaves room above the required 150.
TEST(RotationRansac, RecoversAPureRotationThroughNoiseAndOutliers) {
  for (const PoseCase& c : kPoses) {
    SCOPED_TRACE(c.seed);
    const Eigen::Matrix3d R = AxisAngle(c.axis, c.degrees);
    const auto rays = MakeRays(300, R, Eigen::Vector3d::Zero(), 0.02, 0.3, c.seed);
    FMotionEstimator e(DriverOptions());
    Load(e, rays);
    cv::Mat Rr;
    std::vector<uchar> mask;
    const int n = e.RotationRansac(Rr, 0.2f, mask);
    EXPECT_TRUE(e.rotationValid());
    EXPECT_GT(n, 150);
    EXPECT_LT(RotationErrorDeg(ToEigen(Rr), R), 0.05);
    int outliersKept = 0;
    for (size_t i = 0; i < mask.size(); ++i) outliersKept += mask[i] && rays.outlier[i];
    // An outlier has a random direction, which can by chance land within 0.2 degree of the right
    // one, so a few may be kept.
    EXPECT_LE(outliersKept, 3);
  }
}

// The search gives a first pose and a mask; the refinement then runs on the inliers of that mask,
// since outliers would pull a least-squares fit away.
TEST(EssentialRoad, WithRefinementRecoversTheRotationOfATranslatingCamera) {
  for (const PoseCase& c : kPoses) {
    SCOPED_TRACE(c.seed);
    const Eigen::Matrix3d R = AxisAngle(c.axis, c.degrees);
    // Scaled to 0.065, the length that the refinement gives its translation, so that the two can
    // be compared.
    const Eigen::Vector3d t = Eigen::Vector3d(0.05, -0.02, 0.03).normalized() * 0.065;
    const auto rays = MakeRays(300, R, t, 0.02, 0.3, c.seed + 10);
    FMotionEstimator e(DriverOptions());
    Load(e, rays);
    cv::Mat Re, te;
    std::vector<uchar> mask;
    const int nE = e.FindRTFromSpherePairs(Re, te, 0.1f, mask);
    EXPECT_GT(nE, 150);
    RayList first, second;
    for (size_t i = 0; i < mask.size(); ++i) {
      if (!mask[i]) continue;
      first.emplace_back(rays.previous[i]);
      second.emplace_back(rays.current[i]);
    }
    // Clones, because plain copies would share memory with Re and te, which are still the inputs
    // of the call.
    cv::Mat Rf = Re.clone(), tf = te.clone();
    SelfStereoCalibration1(first, second, Re, te, Rf, tf);
    EXPECT_LT(RotationErrorDeg(ToEigen(Rf), R), 0.1);
    const Eigen::Vector3d dir(tf.at<float>(0), tf.at<float>(1), tf.at<float>(2));
    EXPECT_NEAR(dir.norm(), 0.065, 1e-5);
    // A dot product of 0.95 allows about 18 degrees. The direction is weakly determined, as the
    // baseline is tiny against scene points at least 2 m away.
    EXPECT_GT(dir.normalized().dot(t.normalized()), 0.95);
  }
}

TEST(RotationRansac, IdenticalRaysGiveTheIdentityWithEveryPairAnInlier) {
  auto rays = MakeRays(120, Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero(), 0, 0, 9, 170);
  // Copied over so that both lists have the same bits; the generated current rays could differ
  // from the previous ones by rounding.
  rays.current = rays.previous;
  FMotionEstimator e(DriverOptions());
  Load(e, rays);
  cv::Mat R;
  std::vector<uchar> mask;
  EXPECT_EQ(e.RotationRansac(R, 0.2f, mask), 120);
  EXPECT_LT(cv::norm(R, cv::Mat::eye(3, 3, CV_32F), cv::NORM_INF), 1e-6);
}

// The two solvers alternate on one estimator, so random state or leftovers carried from one call
// to the next would change the second round.
TEST(Solvers, RepeatedCallsAreBitIdentical) {
  const auto rays = MakeRays(200, AxisAngle({0, 1, 0}, 2), Eigen::Vector3d(0.03, 0, 0.01), 0.05, 0.3, 21);
  FMotionEstimator e(DriverOptions());
  Load(e, rays);
  cv::Mat R1, t1, R2, t2, Rr1, Rr2;
  std::vector<uchar> m1, m2, mr1, mr2;
  const int n1 = e.FindRTFromSpherePairs(R1, t1, 0.1f, m1);
  const int r1 = e.RotationRansac(Rr1, 0.2f, mr1);
  const int n2 = e.FindRTFromSpherePairs(R2, t2, 0.1f, m2);
  const int r2 = e.RotationRansac(Rr2, 0.2f, mr2);
  EXPECT_EQ(n1, n2);
  EXPECT_EQ(r1, r2);
  EXPECT_EQ(m1, m2);
  EXPECT_EQ(mr1, mr2);
  // Compares the bytes of nine floats, and of three for the translation. This is stricter than ==,
  // which treats 0 and -0 as equal.
  EXPECT_EQ(std::memcmp(R1.data, R2.data, 36), 0);
  EXPECT_EQ(std::memcmp(t1.data, t2.data, 12), 0);
  EXPECT_EQ(std::memcmp(Rr1.data, Rr2.data, 36), 0);
}

TEST(Solvers, TheGeneratorDrawsAsDocumented) {
  // state <- low32(state) * 4164903690 + high32(state); draw = low32 mod m.
  cv::RNG rng;
  // The state of a cv::RNG built without a seed.
  uint64_t state = 0xffffffffu;
  // The draw for m = 1 has to be 0 but still advances the state, so skipping it would shift the
  // draws that follow.
  for (int m : {7, 100, 1, 3, 1000, 2}) {
    state = uint64_t(uint32_t(state)) * 4164903690u + (state >> 32);
    EXPECT_EQ(rng.uniform(0, m), int(uint32_t(state) % uint32_t(m)));
  }
  // An empty range returns its lower bound and does not divide by zero.
  EXPECT_EQ(rng.uniform(0, 0), 0);
}

TEST(InliersCount, AnErrorEqualToTheThresholdIsAnInlier) {
  const auto rays = MakeRays(1, AxisAngle({0, 1, 0}, 1), Eigen::Vector3d(0.05, 0, 0), 0.3, 0, 5);
  // The cross product matrix of the x axis, which is the direction of the translation. It leaves
  // out the 1 degree rotation, so the pair has an error above zero to test against.
  cv::Mat E = (cv::Mat_<float>(3, 3) << 0, 0, 0, 0, 0, -1, 0, 1, 0);
  FMotionEstimator e(DriverOptions());
  std::vector<uchar> mask;
  // The error of the pair as the test computes it.
  const cv::Vec3f p(rays.previous[0]), c(rays.current[0]);
  const cv::Matx33f em(E.ptr<float>());
  const cv::Vec3f ep = em * p, etc = em.t() * c;
  const float s = std::abs(c.dot(ep));
  // The threshold must match the solver's value to the last bit, hence float and this order of
  // operations. The ratios are cosines between a ray and the normal of its epipolar plane; the
  // larger one is the worse view. A cosine of 0.01745 means 89 degrees, so an error of 1 degree.
  const float err = std::abs(std::acos(std::max(s / std::sqrt(ep.dot(ep)), s / std::sqrt(etc.dot(etc)))) * 180.0f /
                                 float(CV_PI) -
                             90.0f);
  EXPECT_EQ(e.InliersCount(rays.previous, rays.current, E, err, -1, mask), 1);
  // The next float below err, the smallest change that must turn the pair into an outlier.
  EXPECT_EQ(e.InliersCount(rays.previous, rays.current, E, std::nextafter(err, 0.0f), -1, mask), 0);
  EXPECT_EQ(mask[0], 0);
}

TEST(RotationRansac, APairPointingAwayIsNeverAnInlier) {
  auto rays = MakeRays(60, Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero(), 0, 0, 13, 170);
  rays.current = rays.previous;
  rays.current[7] = -rays.previous[7];  // 180 degrees, within a 200 degree threshold
  FMotionEstimator e(DriverOptions());
  Load(e, rays);
  cv::Mat R;
  std::vector<uchar> mask;
  // The threshold alone would admit the opposite ray too, so the count of 59 shows a separate test
  // for direction.
  EXPECT_EQ(e.RotationRansac(R, 200.0f, mask), 59);
  EXPECT_EQ(mask[7], 0);
}

// Up to two pairs are too few to start with. Fifteen perfect pairs can be solved, but give too few
// inliers. In each case the result is 0 with the exact identity.
TEST(RotationRansac, FewerThanThreePairsOrTooFewInliersFail) {
  for (int n : {0, 1, 2, 15}) {
    auto rays = MakeRays(n, Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero(), 0, 0, 3, 170);
    FMotionEstimator e(DriverOptions());
    Load(e, rays);
    cv::Mat R;
    std::vector<uchar> mask;
    EXPECT_EQ(e.RotationRansac(R, 0.2f, mask), 0) << n;
    EXPECT_FALSE(e.rotationValid());
    EXPECT_EQ(cv::norm(R, cv::Mat::eye(3, 3, CV_32F), cv::NORM_INF), 0);
  }
}

// With all counts equal, the order of the comparisons decides which of the four candidate poses
// wins. This fixes that choice, so a reordering shows up here.
TEST(FindRTFromSpherePairs, EqualFrontCountsChooseTheSecondRotationAndNegatedTranslation) {
  // Under eight pairs RansacE keeps the identity and every count is 0.
  const auto rays = MakeRays(7, AxisAngle({0, 1, 0}, 2), Eigen::Vector3d(0.05, 0, 0), 0, 0, 4);
  FMotionEstimator e(DriverOptions());
  Load(e, rays);
  cv::Mat R, t;
  std::vector<uchar> mask;
  EXPECT_EQ(e.FindRTFromSpherePairs(R, t, 0.1f, mask), 0);
  EXPECT_EQ(e.ransacIterations(), 0);
  cv::Mat R1, R2, t1;
  // Factors the same identity matrix again, to have both rotations and the sign of the translation
  // to compare with.
  cv::decomposeEssentialMat(cv::Mat::eye(3, 3, CV_32F), R1, R2, t1);
  EXPECT_EQ(cv::norm(R, R2, cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(t, -t1, cv::NORM_INF), 0);
  EXPECT_EQ(mask, std::vector<uchar>(7, 0));
}

TEST(RansacE, StopsAdaptivelyOrAtTheCap) {
  FMotionEstimator e(DriverOptions());
  // Every pair an inlier: w = 1 gives a limit of 50, so 51 hypotheses. (The
  // eight-point solve fixes E(2, 2) at -1, so the pose keeps it non-zero.)
  const auto clean = MakeRays(100, AxisAngle({0.2, 1, 0}, 2), Eigen::Vector3d(0.05, 0.02, 0.01), 0, 0, 6);
  cv::Mat E;
  std::vector<uchar> mask;
  EXPECT_EQ(e.RansacE(clean.previous, clean.current, E, 0.1f, mask), 100);
  EXPECT_EQ(e.ransacIterations(), 51);
  // Mostly outliers: the limit stays above the cap.
  const auto noisy = MakeRays(100, AxisAngle({0.2, 1, 0}, 2), Eigen::Vector3d(0.05, 0.02, 0.01), 0, 0.8, 6);
  // With about 20 inliers in 100, eight drawn pairs are all inliers about 2.6 times in a million,
  // so the search needs far more than 800 tries and runs into the cap.
  e.RansacE(noisy.previous, noisy.current, E, 0.1f, mask);
  EXPECT_EQ(e.ransacIterations(), 800);
}

TEST(OptimizeRotLM, ZeroCostLeavesTheRotationUnchanged) {
  auto rays = MakeRays(50, Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero(), 0, 0, 8, 170);
  rays.current = rays.previous;
  FMotionEstimator e(DriverOptions());
  Load(e, rays);
  std::vector<int> all(50);
  for (int i = 0; i < 50; ++i) all[size_t(i)] = i;
  Eigen::Matrix3d R;
  ASSERT_TRUE(e.SolveRotation(all, R));
  const Eigen::Matrix3d solved = R;
  e.OptimizeRotLM(all, R);
  // The solved rotation can be off in its last bits, which gives a tiny cost and a permitted step,
  // so equality is demanded at zero cost alone.
  if (e.lmCost() == 0) EXPECT_EQ(R, solved);
  // From the exact identity the cost is zero and nothing moves.
  R.setIdentity();
  e.OptimizeRotLM(all, R);
  EXPECT_EQ(e.lmCost(), 0);
  EXPECT_EQ(R, Eigen::Matrix3d::Identity());
}

TEST(OptimizeRotLM, RefinesAPerturbedRotation) {
  const Eigen::Matrix3d truth = AxisAngle({1, 2, 3}, 4);
  const auto rays = MakeRays(80, truth, Eigen::Vector3d::Zero(), 0.01, 0, 12);
  FMotionEstimator e(DriverOptions());
  Load(e, rays);
  std::vector<int> all(80);
  for (int i = 0; i < 80; ++i) all[size_t(i)] = i;
  // Starts 1 degree away from the truth, about an axis other than that of the rotation itself.
  Eigen::Matrix3d R = AxisAngle({0, 0, 1}, 1.0) * truth;
  e.OptimizeRotLM(all, R);
  EXPECT_LT(RotationErrorDeg(R, truth), 0.01);
  // The steps must keep R a rotation; rounding that built up would show as a product that is not
  // the identity.
  EXPECT_LT((R * R.transpose() - Eigen::Matrix3d::Identity()).norm(), 1e-9);
}

TEST(SolveRotation, RaysNearALineAreRefused) {
  // A cone of 1 degree makes the three rays almost parallel. A turn about their shared direction
  // hardly moves them, so the rotation is not determined.
  auto rays = MakeRays(3, Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero(), 0, 0, 1, 1);
  FMotionEstimator e(DriverOptions());
  Load(e, rays);
  Eigen::Matrix3d R;
  EXPECT_FALSE(e.SolveRotation({0, 1, 2}, R));
}

TEST(BuildNormalEquations, WeightsFallBeyondAFifthOfADegree) {
  FMotionEstimator e(DriverOptions());
  const std::vector<Eigen::Vector3d> p = {Eigen::Vector3d::UnitZ()};
  // A residual of 0.1 degree has weight 1; of 0.4 degree weight 1/4 (squared half).
  for (const auto& [deg, weight] : {std::pair<double, double>{0.1, 1.0}, {0.4, 0.25}}) {
    const std::vector<Eigen::Vector3d> c = {AxisAngle({1, 0, 0}, deg) * Eigen::Vector3d::UnitZ()};
    e.BuildNormalEquations(Eigen::Matrix3d::Identity(), p, c);
    // J = -[p]x; H = w J^T J * 10000 has H(0, 0) = w * 10000 for p = z.
    EXPECT_NEAR(e.lmHessian()(0, 0), weight * 10000, 1e-3 * weight * 10000) << deg;
  }
  // Without pairs the matrix must be zero, not the sum left by the call before, so it has to be
  // cleared at the start.
  e.BuildNormalEquations(Eigen::Matrix3d::Identity(), {}, {});
  EXPECT_EQ(e.lmHessian(), Eigen::Matrix3d::Zero());
}

}  // namespace
}  // namespace visionstab
}  // namespace zor
