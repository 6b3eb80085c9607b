/*
 * Tests the refinement of a relative pose from matched rays, both as a whole through
 * SelfStereoCalibration1 and in its parts, StereoResidual and UpdateParams. The parts share a 6 by
 * 1 float vector that Params builds from a rotation and a translation. UpdateParams changes that
 * vector in place and brings a non-zero translation back to a length of 0.065, since rays fix its
 * direction but not its length.
 */
#include "stereo_self_calibration.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include "synthetic_rays.h"

namespace zor {
namespace visionstab {
namespace {

using test::AxisAngle;
using test::MakeRays;
using test::RotationErrorDeg;
using test::ToEigen;

RayList ToList(const std::vector<cv::Point3f>& v) { return RayList(v.begin(), v.end()); }

cv::Mat ToMat(const Eigen::Matrix3d& R) {
  cv::Mat m(3, 3, CV_32F);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.at<float>(i, j) = float(R(i, j));
  return m;
}

// Rows 0 to 2 hold the rotation as a Rodrigues vector, in radians, and rows 3 to 5 the
// translation.
cv::Mat Params(const Eigen::Matrix3d& R, const Eigen::Vector3d& t) {
  cv::Mat p(6, 1, CV_32F), rvec;
  cv::Rodrigues(ToMat(R), rvec);
  // rowRange refers to the memory of p, so the copy lands in p as long as size and type agree;
  // ToMat gives floats, and so rvec is float too.
  rvec.copyTo(p.rowRange(0, 3));
  for (int k = 0; k < 3; ++k) p.at<float>(3 + k) = float(t[k]);
  return p;
}

// With exact rays the true pose has a residual of rounding size, so the refinement has nothing to
// gain and must not wander off.
TEST(SelfStereoCalibration, ExactDataKeepsTheStartingPose) {
  const Eigen::Matrix3d R = AxisAngle({0, 1, 0.2}, 3);
  const Eigen::Vector3d t = Eigen::Vector3d(1, -0.5, 0.2).normalized() * 0.065;
  const auto rays = MakeRays(100, R, t, 0, 0, 2);
  const RayList P = ToList(rays.previous), C = ToList(rays.current);
  cv::Mat r;
  StereoResidual(Params(R, t), P, C, r);
  EXPECT_LT(cv::norm(r, cv::NORM_INF), 1e-5);
  EXPECT_LT(StereoResidual(Params(R, t), P, C), 1e-3);
  cv::Mat R1, t1;
  const cv::Mat t0 = (cv::Mat_<float>(3, 1) << float(t[0]), float(t[1]), float(t[2]));
  SelfStereoCalibration1(P, C, ToMat(R), t0, R1, t1);
  ASSERT_FALSE(R1.empty());
  EXPECT_LT(RotationErrorDeg(ToEigen(R1), R), 1e-3);
  EXPECT_LT(cv::norm(t1, t0, cv::NORM_INF), 1e-4);
}

TEST(SelfStereoCalibration, TranslationEndsAtTheBaselineLengthInTheRefinedDirection) {
  const Eigen::Matrix3d R = AxisAngle({1, 0, 0}, 2);
  const Eigen::Vector3d t = Eigen::Vector3d(0, 0.3, 1).normalized() * 0.065;
  const auto rays = MakeRays(150, R, t, 0.02, 0, 3);
  const cv::Mat t0 = (cv::Mat_<float>(3, 1) << 0.0f, 0.35f, 0.9f);  // length about 1
  cv::Mat R1, t1;
  // Starts half a degree off in rotation, with a translation of the wrong length and a slightly
  // wrong direction, so all three have to be corrected.
  SelfStereoCalibration1(ToList(rays.previous), ToList(rays.current), ToMat(AxisAngle({1, 0, 0}, 2.5)), t0, R1,
                         t1);
  ASSERT_FALSE(t1.empty());
  EXPECT_NEAR(cv::norm(t1), 0.065, 1e-6);
  const Eigen::Vector3d dir(t1.at<float>(0), t1.at<float>(1), t1.at<float>(2));
  // Within about 8 degrees of the true direction.
  EXPECT_GT(dir.normalized().dot(t.normalized()), 0.99);
  EXPECT_LT(RotationErrorDeg(ToEigen(R1), R), 0.1);
}

TEST(StereoResidual, APointBehindTheSecondViewIsNotPenalisedForTheSign) {
  const Eigen::Vector3d t(0, 0, 0.065);
  const auto rays = MakeRays(20, Eigen::Matrix3d::Identity(), t, 0, 0, 4);
  RayList P = ToList(rays.previous), C = ToList(rays.current);
  // Turns each second ray round. The residual measures the distance from the epipolar plane, and a
  // ray in that plane stays in it when negated.
  for (auto& c : C) c = -c;
  cv::Mat r;
  StereoResidual(Params(Eigen::Matrix3d::Identity(), t), P, C, r);
  EXPECT_LT(cv::norm(r, cv::NORM_INF), 1e-5);
  // Without pairs the cost is a plain 0, not the result of a division by zero.
  EXPECT_EQ(StereoResidual(Params(Eigen::Matrix3d::Identity(), t), {}, {}), 0.0f);
}

TEST(UpdateParams, ALongTranslationStepIsShortenedAndTheRotationStepIsNot) {
  const Eigen::Vector3d t(0, 0, 0.065);
  const auto rays = MakeRays(30, Eigen::Matrix3d::Identity(), t, 0, 0, 6);
  cv::Mat p = Params(Eigen::Matrix3d::Identity(), t);
  const cv::Mat A = cv::Mat::eye(6, 6, CV_32F);
  // The single entry in row 3 asks for a step along x of the translation and leaves the rotation
  // alone.
  const cv::Mat g = (cv::Mat_<float>(6, 1) << 0.f, 0.f, 0.f, 1.f, 0.f, 0.f);
  UpdateParams(A, g, p, ToList(rays.previous), ToList(rays.current));
  // The step (about 0.5 in x) was cut to 0.01 before the rescaling to 0.065.
  EXPECT_NEAR(p.at<float>(3) / p.at<float>(5), -0.01 / 0.065, 1e-4);
  EXPECT_NEAR(cv::norm(p.rowRange(3, 6)), 0.065, 1e-6);
  // A rotation step of 0.05 rad is taken whole by the lightest damping.
  cv::Mat q = Params(Eigen::Matrix3d::Identity(), t);
  const cv::Mat gr = (cv::Mat_<float>(6, 1) << 0.05f, 0.f, 0.f, 0.f, 0.f, 0.f);
  UpdateParams(A, gr, q, ToList(rays.previous), ToList(rays.current));
  EXPECT_NE(q.at<float>(0), 0.0f);
}

// A zero vector has no direction, and scaling it to the baseline length would divide by zero. The
// comparison with 0 would also fail on NaN.
TEST(UpdateParams, AZeroTranslationStaysZero) {
  const auto rays = MakeRays(30, Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero(), 0, 0, 7);
  cv::Mat p = cv::Mat::zeros(6, 1, CV_32F);
  UpdateParams(cv::Mat::eye(6, 6, CV_32F), cv::Mat::zeros(6, 1, CV_32F), p, ToList(rays.previous),
               ToList(rays.current));
  EXPECT_EQ(cv::norm(p), 0.0);
}

}  // namespace
}  // namespace visionstab
}  // namespace zor
