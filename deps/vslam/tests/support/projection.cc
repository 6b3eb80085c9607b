/*
 * Maps image positions to viewing rays and back for an equirectangular, a pinhole and a fisheye
 * camera, with x right, y down and z forward. The equirectangular pair is closed-form in both
 * directions. The two lens models have a closed-form distortion only, so their inverses run
 * Newton's method on that same distortion function with numeric derivatives.
 */
#include "projection.h"

#include <cmath>

#include <Eigen/LU>

namespace vslam_test {

namespace {
constexpr double pi = 3.14159265358979323846;

// Column cols / 2 looks along +z; with 512 columns, x = 384 gives pi / 2, which is +x.
double longitude(double x, double cols) { return 2.0 * pi * (x / cols - 0.5); }
double latitude(double y, double rows) { return pi * (0.5 - y / rows); }
} // namespace

Eigen::Vector3d equirectangular_ray(double x, double y, double cols, double rows) {
    const double lon = longitude(x, cols);
    const double lat = latitude(y, rows);
    // Latitude is positive upwards while y points down, hence the minus sign: row 0 gives y = -1.
    return Eigen::Vector3d(std::cos(lat) * std::sin(lon), -std::sin(lat), std::cos(lat) * std::cos(lon));
}

// Slot i of each table belongs to column or row i, and operator() indexes without a bounds check,
// so callers must stay inside the size given here.
equirectangular_rays::equirectangular_rays(int cols, int rows) {
    for (int x = 0; x < cols; ++x) {
        const double lon = longitude(x, cols);
        sin_lon_.push_back(std::sin(lon));
        cos_lon_.push_back(std::cos(lon));
    }
    for (int y = 0; y < rows; ++y) {
        const double lat = latitude(y, rows);
        sin_lat_.push_back(std::sin(lat));
        cos_lat_.push_back(std::cos(lat));
    }
}

Eigen::Vector2d equirectangular_pixel(const Eigen::Vector3d& ray, double cols, double rows) {
    // asin needs a y within -1 to 1, so a ray of any nonzero length is scaled to unit length
    // first.
    const Eigen::Vector3d r = ray.normalized();
    const double lon = std::atan2(r.x(), r.z());
    const double lat = -std::asin(r.y());
    return Eigen::Vector2d((lon / (2.0 * pi) + 0.5) * cols, (0.5 - lat / pi) * rows);
}

namespace {

// Works on normalised coordinates, before focal length and centre. With k1 = -0.12, k2 = 0.03, p1
// = 0.001, p2 = -0.0005, the point (0.5, 0) has r2 = 0.25 and radial = 0.971875, and goes to
// (0.4855625, 0.00025).
Eigen::Vector2d radtan(const pinhole_intrinsics& k, double x, double y) {
    const double r2 = x * x + y * y;
    const double radial = 1 + k.k1 * r2 + k.k2 * r2 * r2 + k.k3 * r2 * r2 * r2;
    return Eigen::Vector2d(x * radial + 2 * k.p1 * x * y + k.p2 * (r2 + 2 * x * x),
                           y * radial + k.p1 * (r2 + 2 * y * y) + 2 * k.p2 * x * y);
}

double theta_d(const fisheye_intrinsics& k, double theta) {
    const double t2 = theta * theta;
    return theta * (1 + t2 * (k.k1 + t2 * (k.k2 + t2 * (k.k3 + t2 * k.k4))));
}

} // namespace

Eigen::Vector2d pinhole_distort(const pinhole_intrinsics& k, const Eigen::Vector3d& ray) {
    const Eigen::Vector2d d = radtan(k, ray.x() / ray.z(), ray.y() / ray.z());
    return Eigen::Vector2d(k.fx * d.x() + k.cx, k.fy * d.y() + k.cy);
}

Eigen::Vector3d pinhole_ray(const pinhole_intrinsics& k, double px, double py) {
    const double xd = (px - k.cx) / k.fx;
    const double yd = (py - k.cy) / k.fy;
    // Newton's method on the distortion, started at the distorted point.
    double x = xd;
    double y = yd;
    // Without distortion the first residual is already zero and the loop ends at once; otherwise
    // it stops after at most 50 rounds with the latest estimate.
    for (int i = 0; i < 50; ++i) {
        const Eigen::Vector2d f = radtan(k, x, y) - Eigen::Vector2d(xd, yd);
        if (f.norm() < 1e-15) {
            break;
        }
        const double h = 1e-7;
        const Eigen::Vector2d fx = (radtan(k, x + h, y) - radtan(k, x - h, y)) / (2 * h);
        const Eigen::Vector2d fy = (radtan(k, x, y + h) - radtan(k, x, y - h)) / (2 * h);
        Eigen::Matrix2d j;
        // The columns are the central differences in x and y, so j is the Jacobian of radtan at
        // the current point.
        j << fx, fy;
        const Eigen::Vector2d step = j.inverse() * f;
        x -= step.x();
        y -= step.y();
    }
    return Eigen::Vector3d(x, y, 1.0).normalized();
}

Eigen::Vector2d fisheye_distort(const fisheye_intrinsics& k, const Eigen::Vector3d& ray) {
    const double r = std::hypot(ray.x(), ray.y());
    const double theta = std::atan2(r, ray.z());
    // On the axis r is 0 and the quotient undefined; 1 / z is its limit, and the pixel becomes
    // (cx, cy).
    const double scale = r > 0 ? theta_d(k, theta) / r : 1.0 / ray.z();
    return Eigen::Vector2d(k.fx * ray.x() * scale + k.cx, k.fy * ray.y() * scale + k.cy);
}

Eigen::Vector3d fisheye_ray(const fisheye_intrinsics& k, double px, double py) {
    const double xd = (px - k.cx) / k.fx;
    const double yd = (py - k.cy) / k.fy;
    const double td = std::hypot(xd, yd);
    // The centre pixel has no direction to scale and would divide by zero below.
    if (td == 0.0) {
        return Eigen::Vector3d(0, 0, 1);
    }
    double theta = td;
    for (int i = 0; i < 50; ++i) {
        const double f = theta_d(k, theta) - td;
        const double h = 1e-7;
        const double df = (theta_d(k, theta + h) - theta_d(k, theta - h)) / (2 * h);
        const double step = f / df;
        theta -= step;
        if (std::abs(step) < 1e-15) {
            break;
        }
    }
    // (xd, yd) has length td, so scaling by sin(theta) / td leaves a sideways part of length
    // sin(theta); with cos(theta) as z the ray is already of unit length.
    const double s = std::sin(theta) / td;
    return Eigen::Vector3d(xd * s, yd * s, std::cos(theta));
}

} // namespace vslam_test
