#pragma once

// The projection formulas of the synthetic cameras, written on their own as the
// oracle of the library's camera models.

#include <Eigen/Core>

namespace vslam_test {

struct pinhole_intrinsics {
    double fx, fy, cx, cy;
    double k1 = 0, k2 = 0, p1 = 0, p2 = 0, k3 = 0;  // radial-tangential
};

struct fisheye_intrinsics {
    double fx, fy, cx, cy;
    double k1 = 0, k2 = 0, k3 = 0, k4 = 0;  // theta_d polynomial
};

// Equirectangular pixel (x, y) <-> unit ray; column x stands for longitude 2 pi (x / cols - 0.5).
Eigen::Vector3d equirectangular_ray(double x, double y, double cols, double rows);
Eigen::Vector2d equirectangular_pixel(const Eigen::Vector3d& ray, double cols, double rows);

// Ray (z > 0) to distorted pixel, and distorted pixel back to the unit ray (iterative inverse).
Eigen::Vector2d pinhole_distort(const pinhole_intrinsics& k, const Eigen::Vector3d& ray);
Eigen::Vector3d pinhole_ray(const pinhole_intrinsics& k, double x, double y);

Eigen::Vector2d fisheye_distort(const fisheye_intrinsics& k, const Eigen::Vector3d& ray);
Eigen::Vector3d fisheye_ray(const fisheye_intrinsics& k, double x, double y);

} // namespace vslam_test
