#pragma once

#include <cmath>

#include <Eigen/Core>

#include "camera/seam.h"

namespace vslam {
namespace optimize {
namespace internal {

constexpr double two_pi = 6.283185307179586;
constexpr double pi = 3.141592653589793;

// Pinhole pixel of a camera-frame point.
inline Eigen::Vector2d perspective_project(const Eigen::Vector3d& p, double fx, double fy, double cx, double cy) {
    return {fx * p(0) / p(2) + cx, fy * p(1) / p(2) + cy};
}

// Its derivative with respect to the camera-frame point.
inline Eigen::Matrix<double, 2, 3> perspective_derivative(const Eigen::Vector3d& p, double fx, double fy) {
    const double z_inv = 1.0 / p(2);
    const double z_inv2 = z_inv * z_inv;
    Eigen::Matrix<double, 2, 3> d;
    d << fx * z_inv, 0.0, -fx * p(0) * z_inv2, 0.0, fy * z_inv, -fy * p(1) * z_inv2;
    return d;
}

// Equirectangular pixel of a camera-frame point: longitude atan2(x, z), latitude asin(y / |p|).
inline Eigen::Vector2d equirectangular_project(const Eigen::Vector3d& p, double cols, double rows) {
    // Pixel indices name pixel centres, as in camera::equirectangular.
    return {cols * (std::atan2(p(0), p(2)) / two_pi + 0.5) - 0.5, rows * (std::asin(p(1) / p.norm()) / pi + 0.5) - 0.5};
}

// Measurement minus projection, the column difference wrapped at the seam.
inline Eigen::Vector2d equirectangular_error(const Eigen::Vector2d& measurement, const Eigen::Vector3d& p, double cols,
                                             double rows) {
    Eigen::Vector2d e = measurement - equirectangular_project(p, cols, rows);
    e(0) = camera::seam_wrapped(e(0), cols);
    return e;
}

inline Eigen::Matrix<double, 2, 3> equirectangular_derivative(const Eigen::Vector3d& p, double cols, double rows) {
    const double x = p(0);
    const double y = p(1);
    const double z = p(2);
    const double rho2 = x * x + z * z;
    const double rho = std::sqrt(rho2);
    const double l2 = rho2 + y * y;
    const double c = cols / (two_pi * rho2);
    const double r = rows / (pi * l2 * rho);
    Eigen::Matrix<double, 2, 3> d;
    d << c * z, 0.0, -c * x, -r * x * y, r * rho2, -r * y * z;
    return d;
}

// Derivative of a camera-frame point under a left update (omega, upsilon) of its pose.
inline Eigen::Matrix<double, 3, 6> point_derivative_by_pose(const Eigen::Vector3d& p) {
    Eigen::Matrix<double, 3, 6> d;
    d << 0.0, p(2), -p(1), 1.0, 0.0, 0.0, -p(2), 0.0, p(0), 0.0, 1.0, 0.0, p(1), -p(0), 0.0, 0.0, 0.0, 1.0;
    return d;
}

} // namespace internal
} // namespace optimize
} // namespace vslam
