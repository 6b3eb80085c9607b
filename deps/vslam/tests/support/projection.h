#pragma once

// The projection formulas of the synthetic cameras, written on their own as the
// oracle of the library's camera models.

#include <vector>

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

// equirectangular_ray at the whole pixels of one image size, from each column's sine and cosine
// of longitude and each row's of latitude, made once: the same rays without two sincos a pixel.
class equirectangular_rays {
public:
    equirectangular_rays(int cols, int rows);
    Eigen::Vector3d operator()(int x, int y) const {
        return Eigen::Vector3d(cos_lat_[y] * sin_lon_[x], -sin_lat_[y], cos_lat_[y] * cos_lon_[x]);
    }

private:
    std::vector<double> sin_lon_, cos_lon_, sin_lat_, cos_lat_;
};

// Ray (z > 0) to distorted pixel, and distorted pixel back to the unit ray (iterative inverse).
Eigen::Vector2d pinhole_distort(const pinhole_intrinsics& k, const Eigen::Vector3d& ray);
Eigen::Vector3d pinhole_ray(const pinhole_intrinsics& k, double x, double y);

Eigen::Vector2d fisheye_distort(const fisheye_intrinsics& k, const Eigen::Vector3d& ray);
Eigen::Vector3d fisheye_ray(const fisheye_intrinsics& k, double x, double y);

} // namespace vslam_test
