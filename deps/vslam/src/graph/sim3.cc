/*
 * Implements similarity transforms with their composition, inverse, exponential and logarithm,
 * where the scale travels as sigma = ln s. The rotation is made canonical on construction, while
 * the scale is stored as given.
 */
#include "graph/sim3.h"

#include <cmath>

#include <Eigen/LU>

#include "graph/lie_maps.h"

namespace vslam {
namespace graph {

Sim3::Sim3() : rotation_(Eigen::Quaterniond::Identity()), translation_(Eigen::Vector3d::Zero()), scale_(1.0) {}

Sim3::Sim3(const Eigen::Matrix3d& rot, const Eigen::Vector3d& trans, double scale)
    : rotation_(canonical(Eigen::Quaterniond(rot))), translation_(trans), scale_(scale) {}

Sim3::Sim3(const Eigen::Quaterniond& rot, const Eigen::Vector3d& trans, double scale)
    : rotation_(canonical(rot)), translation_(trans), scale_(scale) {}

Sim3 Sim3::operator*(const Sim3& other) const {
    return Sim3(rotation_ * other.rotation_, scale_ * (rotation_ * other.translation_) + translation_,
                scale_ * other.scale_);
}

Sim3 Sim3::inverse() const {
    const Eigen::Quaterniond inv = rotation_.conjugate();
    return Sim3(inv, -(inv * translation_) / scale_, 1.0 / scale_);
}

Eigen::Vector3d Sim3::map(const Eigen::Vector3d& point) const {
    return scale_ * (rotation_ * point) + translation_;
}

Sim3 Sim3::exp(const Vector7d& tangent) {
    const Eigen::Vector3d omega = tangent.head<3>();
    const double sigma = tangent(6);
    return Sim3(exp_rotation(omega), coupling_matrix(omega, sigma) * tangent.segment<3>(3), std::exp(sigma));
}

Vector7d Sim3::log() const {
    const Eigen::Vector3d omega = log_rotation(rotation_);
    // Needs a scale above zero: zero gives minus infinity and a negative scale gives NaN.
    const double sigma = std::log(scale_);
    Vector7d tangent;
    // W is well conditioned for angles up to pi: its closed-form inverse serves.
    tangent << omega, coupling_matrix(omega, sigma).inverse() * translation_, sigma;
    return tangent;
}

} // namespace graph
} // namespace vslam
