#include "view_math.h"

#include <gtest/gtest.h>

#include <cmath>

#include "quat_test_util.h"

namespace zor {
namespace {

TEST(ViewMathTest, SlerpOfDirections) {
  const Eigen::Vector3d x = Eigen::Vector3d::UnitX(), y = Eigen::Vector3d::UnitY();
  Eigen::Vector3d out;
  slerp(x, y, out, 0.5);
  EXPECT_TRUE(out.isApprox(Eigen::Vector3d(1, 1, 0).normalized(), 1e-12));
  slerp(x, y, out, 0.25);
  EXPECT_TRUE(out.isApprox(Eigen::Vector3d(std::cos(M_PI / 8), std::sin(M_PI / 8), 0), 1e-12));

  // One degree apart: the linear formula, so the midpoint is a little short.
  const Eigen::Vector3d b(std::cos(M_PI / 180), std::sin(M_PI / 180), 0);
  slerp(x, b, out, 0.5);
  EXPECT_TRUE(out.isApprox(0.5 * (x + b), 1e-15));
  EXPECT_LT(out.norm(), 1.0);

  // Opposite directions: a half turn about a perpendicular axis, unit length all the way.
  const Eigen::Vector3d z = Eigen::Vector3d::UnitZ();
  for (double t : {0.0, 0.25, 0.5, 1.0}) {
    SCOPED_TRACE(t);
    slerp(z, -z, out, t);
    ASSERT_TRUE(out.allFinite());
    EXPECT_NEAR(out.norm(), 1.0, 1e-12);
    EXPECT_NEAR(out.dot(z), std::cos(t * M_PI), 1e-12);
  }
}

TEST(ViewMathTest, LookAtBasis) {
  const Eigen::Matrix3d m = lookAt(Eigen::Vector3d(2, 0, 0), Eigen::Vector3d(9, 9, 9), Eigen::Vector3d(0, 0, 1));
  EXPECT_TRUE(m.col(0).isApprox(Eigen::Vector3d(-1, 0, 0)));
  EXPECT_TRUE(m.col(1).isApprox(Eigen::Vector3d(0, -1, 0)));  // up x f
  EXPECT_TRUE(m.col(2).isApprox(Eigen::Vector3d(0, 0, 1)));
  EXPECT_NEAR(m.determinant(), 1.0, 1e-12);

  // Up along the view: nudged so the basis stays a rotation.
  const Eigen::Matrix3d along = lookAt(Eigen::Vector3d(0, 0, -1), {}, Eigen::Vector3d(0, 0, 1));
  EXPECT_TRUE(along.allFinite());
  EXPECT_NEAR(along.determinant(), 1.0, 1e-9);
  EXPECT_TRUE(along.col(0).isApprox(Eigen::Vector3d(0, 0, 1)));
}

TEST(ViewMathTest, EulerAnglesFollowTheReference) {
  const Eigen::Quaterniond smallYaw = test::AboutAxis(10, Eigen::Vector3d::UnitZ());
  const Eigen::Vector2d nearZero = ToEulerAngle(smallYaw, {0, 0});
  EXPECT_NEAR(nearZero[0], 0, 1e-12);
  EXPECT_NEAR(nearZero[1], M_PI / 18, 1e-12);

  const Eigen::Vector2d nearPi = ToEulerAngle(smallYaw, {M_PI, M_PI});
  EXPECT_NEAR(nearPi[0], M_PI, 1e-12);
  EXPECT_NEAR(nearPi[1], M_PI / 18 + M_PI, 1e-12);

  // Pitch then yaw read back, for both solutions' views of one rotation.
  struct Case {
    double pitch, yaw;
  } cases[] = {{0.3, 0.5}, {-0.7, 2.5}, {1.2, 0.1}, {0.2, -0.4}};
  for (const Case& c : cases) {
    const Eigen::Quaterniond q = Eigen::Quaterniond(Eigen::AngleAxisd(c.yaw, Eigen::Vector3d::UnitZ())) *
                                 Eigen::Quaterniond(Eigen::AngleAxisd(c.pitch, Eigen::Vector3d::UnitY()));
    const Eigen::Vector2d e = ToEulerAngle(q, {c.pitch, c.yaw});
    EXPECT_NEAR(e[0], c.pitch, 1e-9);
    EXPECT_NEAR(std::remainder(e[1] - c.yaw, 2 * M_PI), 0, 1e-9);
  }
}

}  // namespace
}  // namespace zor
