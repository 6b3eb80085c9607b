/*
 * Checks how a set of accelerometer samples becomes a gravity direction, a rotation and an
 * in-plane angle. Small helpers build the sample lists, and tables of cases hold the expected
 * results. The tests go from the bin vote and its mean, through the rotation that takes (0, 0, -1)
 * onto gravity, to the axis remapping and the angle of the picture seen through a lens offset
 * string.
 */
#include "gravity_direction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gyro_axes.h"
#include "quat_test_util.h"

namespace zor {
namespace {

using Stabilizer::GyroData;
using Stabilizer::GYROTYPE;

Vector3List Repeat(const Eigen::Vector3d& v, int n) { return Vector3List(n, v); }
Vector3List Join(Vector3List a, const Vector3List& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

GyroData Sample(double x, double y, double z) {
  GyroData d;
  d.acc = {x, y, z};
  return d;
}

// The result is the mean of the fullest bin alone. In the third case (9, 1, 0) and (11, -1, 0)
// share bin +x and give (10, 0, 0); with (0, 3, 0) mixed in, the mean would have been (6.67, 1,
// 0).
TEST(GravityDirectionTest, MainDirectionByBins) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    Vector3List samples;
    Eigen::Vector3d expected;
  } cases[] = {
      {"tie goes to the lower bin", Join(Repeat({0, 0, -9.8}, 5), Repeat({9.8, 0, 0}, 5)), {9.8, 0, 0}},
      {"majority", Join(Repeat({0, 0, -9.8}, 6), Repeat({9.8, 0, 0}, 5)), {0, 0, -9.8}},
      {"mean of the bin", {{9, 1, 0}, {11, -1, 0}, {0, 3, 0}}, {10, 0, 0}},
      {"boundary |x| = |y| is +x", {{1, 1, 0}, {0, 2, 0}, {2, 2, 0}}, {1.5, 1.5, 0}},
      {"negative y", {{0, -2, 1}, {0, -4, -1}}, {0, -3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(getMainAccelDirection(c.samples).isApprox(c.expected, 1e-12));
  }
  // A NaN sample counts in bin +x and spoils its mean.
  Eigen::Vector3d withNan = getMainAccelDirection({{nan, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  EXPECT_TRUE(std::isnan(withNan.x()));
  // No samples give NaN, not a zero vector, so a caller has to test for NaN.
  EXPECT_TRUE(std::isnan(getMainAccelDirection({}).x()));
}

TEST(GravityDirectionTest, MainRotationTakesDownOntoGravity) {
  const GYROTYPE unchanged = GYROTYPE(5);
  Eigen::Quaterniond down = getMainRotation({Sample(0, 0, -9.8), Sample(0, 0, -9.7)}, unchanged, false);
  EXPECT_TRUE(test::SameRotation(down, Eigen::Quaterniond::Identity()));

  // With the last argument true the layout code is not applied: layout 7 would have turned this
  // sample into (-9.8, 0, 0), and the result would not be a half turn.
  Eigen::Quaterniond up = getMainRotation({Sample(0, 0, 9.8)}, GYROTYPE(7), true);
  EXPECT_NEAR(up.w(), 0, 1e-9);
  EXPECT_NEAR(up.z(), 0, 1e-9);  // axis in the x-y plane
  EXPECT_TRUE((up * Eigen::Vector3d(0, 0, -1)).isApprox(Eigen::Vector3d(0, 0, 1), 1e-9));

  // Layout 7 turns (x, y, z) into (-z, -y, x) before the direction is taken.
  GyroData tilted = Sample(3, -4, 0);
  // The remapped sample is (0, 4, 3), of length 5, hence (0, 0.8, 0.6) below.
  Eigen::Quaterniond q = getMainRotation({tilted, tilted}, GYROTYPE(7), false);
  EXPECT_TRUE((q * Eigen::Vector3d(0, 0, -1)).isApprox(Eigen::Vector3d(0, 0.8, 0.6), 1e-9));
}

// Gravity straight or nearly up: the axis is the one Eigen's FromTwoVectors picks (its 2x3 SVD),
// bit for bit.
TEST(GravityDirectionTest, MainRotationOfGravityUpKeepsItsAxis) {
  const struct Case {
    Eigen::Vector3d acc;
    double x, y, z, w;
  } cases[] = {
      {{0, 0, 9.8}, 1, 0, 0, 0},
      {{0, 0, 1}, 1, 0, 0, 0},
      {{1e-7, 0, 9.8}, 0, -1, 0, 0},
      {{0, -2e-7, 9.8}, 0.99999999999999989, 0, 0, 1.0536712127723509e-08},
      {{3e-7, 4e-7, 9.81}, 0.80000000051609832, -0.59999999931186843, 0, 2.4710780310298501e-08},
      {{-5e-8, 1e-8, 1}, 0.19611613502808195, 0.98058067571294028, 0, 2.4710780310298501e-08},
      {{1e-5, 0, 9.8}, 0, -0.99999999999986988, 0, 5.1018799292355746e-07},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.acc.transpose());
    const Eigen::Quaterniond q = getMainRotation({Sample(c.acc.x(), c.acc.y(), c.acc.z())}, GYROTYPE(7), true);
    // Exact comparison: near a half turn a tilt of 1e-8 rad is enough to swing the axis from x to
    // -y, so a change in the order of the arithmetic can show up here.
    EXPECT_EQ(q.x(), c.x);
    EXPECT_EQ(q.y(), c.y);
    EXPECT_EQ(q.z(), c.z);
    EXPECT_EQ(q.w(), c.w);
  }
}

// The input digits differ, so each expected entry tells its source axis and sign: for code 7, acc
// (-3, -2, 1) is (-z, -y, x). The gyro has its own mapping. Codes 3, 0 and 7 negate the acc one,
// while 30, 117 and 128 take the axes in another order.
TEST(GravityDirectionTest, AxisLayouts) {
  struct Case {
    int code;
    std::array<double, 3> acc, second;
  } cases[] = {
      {3, {1, 2, -3}, {-4, -5, 6}},   {0, {-2, -3, -1}, {5, 6, 4}},    {146, {-2, -3, -1}, {5, 6, 4}},
      {7, {-3, -2, 1}, {6, 5, -4}},   {156, {-3, -2, 1}, {6, 5, -4}},  {30, {3, 2, 1}, {-6, -4, -5}},
      {117, {3, 1, 2}, {6, 5, 4}},    {128, {-3, 1, -2}, {-6, 5, -4}}, {151, {-1, -2, -3}, {4, 5, 6}},
      {5, {1, 2, 3}, {4, 5, 6}},      {157, {1, 2, 3}, {4, 5, 6}},     {-1, {1, 2, 3}, {4, 5, 6}},
      {1000, {1, 2, 3}, {4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    GyroData d;
    d.acc = {1, 2, 3};
    d.gyro = {4, 5, 6};
    d.timeS = 7;
    AlignAxes(d, GYROTYPE(c.code));
    EXPECT_EQ(d.acc, c.acc);
    EXPECT_EQ(d.gyro, c.second);
    EXPECT_EQ(d.timeS, 7);
  }
}

const std::string kOneLens = "1_960_960_960_0_0_0_1920_1920_30";
const std::string kTwoLens = "2_960_960_960_0_0_0_2880_960_960_0_0_0_3840_1920_30";

TEST(GravityDirectionTest, InPlaneAngleThroughTheLens) {
  // The lens looks along the IMU's z; gravity across it turns the picture.
  struct Case {
    const char* name;
    std::string offset;
    Eigen::Vector3d gravity;
    double expected;  // radians, compared modulo 2 pi
  } cases[] = {
      {"+y", kOneLens, {0, 1, 0}, M_PI},
      {"-y", kOneLens, {0, -1, 0}, 0},
      {"-x", kOneLens, {-1, 0, 0}, M_PI / 2},
      {"+x", kOneLens, {1, 0, 0}, 3 * M_PI / 2},
      {"slightly tilted", kOneLens, {1, 0, 0.5}, 3 * M_PI / 2},
      // Readings whose squared length overflows or underflows keep their direction.
      {"huge -y", kOneLens, {0, -1e300, 0}, 0},
      {"tiny +y", kOneLens, {0, 1e-300, 0}, M_PI},
      {"two lenses, +y", kTwoLens, {0, 1, 0}, 0},
      {"two lenses, +x", kTwoLens, {1, 0, 0}, 3 * M_PI / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Eigen::Vector3d g = 9.8 * c.gravity;
    double angle = getMainRotationAngle2D({Sample(g.x(), g.y(), g.z())}, c.offset, GYROTYPE(7), 0.8);
    ASSERT_TRUE(std::isfinite(angle));
    // remainder folds the difference into [-pi, pi], so an answer of -pi / 2 matches 3 pi / 2.
    EXPECT_NEAR(std::remainder(angle - c.expected, 2 * M_PI), 0, 1e-9);
  }
  // Gravity close to the lens axis has no usable direction in the picture and gives infinity:
  // (0.5, 0, -9.8) is about 3 degrees off the axis.
  for (const Eigen::Vector3d& g : {Eigen::Vector3d(0, 0, 9.8), Eigen::Vector3d(0.5, 0, -9.8)}) {
    EXPECT_EQ(getMainRotationAngle2D({Sample(g.x(), g.y(), g.z())}, kOneLens, GYROTYPE(7), 0.8),
              std::numeric_limits<double>::infinity());
  }
  EXPECT_TRUE(std::isnan(getMainRotationAngle2D({Sample(0, 1, 0)}, "", GYROTYPE(7), 0.8)));
}

}  // namespace
}  // namespace zor
