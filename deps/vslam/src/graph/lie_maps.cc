/*
 * Converts between rotation vectors and unit quaternions and builds the matrix that carries the
 * translation part of a tangent into a transform. SE3Quat and Sim3 use these for both exp and log.
 * The result of exp_rotation and the input of log_rotation pass through canonical, which settles
 * the sign so that log picks the shorter turn.
 */
#include "graph/lie_maps.h"

#include <cmath>

namespace vslam {
namespace graph {

namespace {

// Compared with an angle in exp_rotation and coupling_matrix, but with the sine of half the angle
// in log_rotation.
constexpr double small_angle = 1e-5;
constexpr double small_scale = 1e-2;

Eigen::Matrix3d skew(const Eigen::Vector3d& v) {
    Eigen::Matrix3d m;
    m << 0, -v(2), v(1), v(2), 0, -v(0), -v(1), v(0), 0;
    return m;
}

} // namespace

Eigen::Quaterniond canonical(const Eigen::Quaterniond& q) {
    Eigen::Quaterniond r = q.normalized();
    // q and -q are the same rotation; w >= 0 keeps the half angle within 90 degrees.
    if (r.w() < 0) {
        r.coeffs() *= -1.0;
    }
    return r;
}

Eigen::Quaterniond exp_rotation(const Eigen::Vector3d& omega) {
    const double theta = omega.norm();
    if (theta < small_angle) {
        // First terms of the series; normalising keeps it a rotation.
        return canonical(Eigen::Quaterniond(1.0, 0.5 * omega(0), 0.5 * omega(1), 0.5 * omega(2)));
    }
    // Angles beyond pi wrap: omega = (0, 0, 4) comes back from log_rotation as (0, 0, 4 - 2 pi),
    // about -2.283.
    return canonical(Eigen::Quaterniond(Eigen::AngleAxisd(theta, omega / theta)));
}

Eigen::Vector3d log_rotation(const Eigen::Quaterniond& q) {
    const Eigen::Quaterniond c = canonical(q);
    const double sin_half = c.vec().norm();
    if (sin_half < small_angle) {
        // Avoids dividing zero by zero at the identity.
        return 2.0 * c.vec() / c.w();
    }
    // Both arguments are non-negative, so atan2 gives at most pi / 2. A quarter turn has sin_half
    // = w = 0.7071, hence theta = 1.5708.
    const double theta = 2.0 * std::atan2(sin_half, c.w());
    return theta / sin_half * c.vec();
}

Eigen::Matrix3d coupling_matrix(const Eigen::Vector3d& omega, double sigma) {
    const double theta = omega.norm();
    const Eigen::Matrix3d w = skew(omega);
    // W = c0 I + c1 [w]x + c2 [w]x^2.
    const double c0 = sigma == 0.0 ? 1.0 : std::expm1(sigma) / sigma;
    double c1;
    double c2;
    if (theta < small_angle) {
        // c1 = integral of tau e^(sigma tau), c2 = integral of tau^2 / 2 e^(sigma tau); their
        // closed forms cancel badly for a small scale, so the series serves there.
        if (std::abs(sigma) < small_scale) {
            c1 = 1.0 / 2 + sigma * (1.0 / 3 + sigma * (1.0 / 8 + sigma * (1.0 / 30 + sigma / 144)));
            c2 = 1.0 / 6 + sigma * (1.0 / 8 + sigma * (1.0 / 20 + sigma * (1.0 / 72 + sigma / 336)));
        }
        else {
            const double es = std::exp(sigma);
            c1 = ((sigma - 1.0) * es + 1.0) / (sigma * sigma);
            c2 = (es * (sigma * sigma - 2.0 * sigma + 2.0) - 2.0) / (2.0 * sigma * sigma * sigma);
        }
    }
    else if (sigma == 0.0) {
        const double t2 = theta * theta;
        c1 = (1.0 - std::cos(theta)) / t2;
        c2 = (theta - std::sin(theta)) / (t2 * theta);
    }
    else {
        const double es = std::exp(sigma);
        const double s = std::sin(theta);
        const double c = std::cos(theta);
        const double d = sigma * sigma + theta * theta;
        // Integrals over tau of e^(sigma tau) times sin(theta tau) and cos(theta tau). c2
        // integrates 1 - cos, which is why int_cos is taken from c0.
        const double int_sin = (es * (sigma * s - theta * c) + theta) / d;
        const double int_cos = (es * (sigma * c + theta * s) - sigma) / d;
        c1 = int_sin / theta;
        c2 = (c0 - int_cos) / (theta * theta);
    }
    return c0 * Eigen::Matrix3d::Identity() + c1 * w + c2 * w * w;
}

} // namespace graph
} // namespace vslam
