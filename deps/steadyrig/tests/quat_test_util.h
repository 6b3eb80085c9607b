// Comparisons of rotations for the stabilisation library's tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include <Eigen/Geometry>

namespace zor {
namespace test {

// Degrees, counter-clockwise about an axis of any non-zero length.
inline Eigen::Quaterniond AboutAxis(double degrees, const Eigen::Vector3d& axis) {
  return Eigen::Quaterniond(Eigen::AngleAxisd(degrees * M_PI / 180.0, axis.normalized()));
}

// q and -q are one rotation.
inline ::testing::AssertionResult SameRotation(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b,
                                               double tolerance = 1e-9) {
  // The dot product is the cosine of half the angle between the rotations, so the default
  // tolerance of 1e-9 admits about 9e-5 rad, since 1 - cos(a / 2) is near a * a / 8.
  const double d = std::abs(a.normalized().dot(b.normalized()));
  if (1 - d <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.coeffs().transpose() << ") vs (" << b.coeffs().transpose()
                                       << "), |dot| " << d;
}

// Compares component by component, so q and -q differ here, and so do unequal lengths.
inline ::testing::AssertionResult SameCoeffs(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b,
                                             double tolerance = 1e-12) {
  if ((a.coeffs() - b.coeffs()).cwiseAbs().maxCoeff() <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.coeffs().transpose() << ") vs (" << b.coeffs().transpose() << ")";
}

}  // namespace test
}  // namespace zor
