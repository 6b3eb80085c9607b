/*
 * Implements rigid transforms with their composition, inverse, exponential and logarithm.
 * Constructors given a rotation run it through canonical, so products and inverses are normalised
 * again and rounding does not pile up in the quaternion.
 */
#include "graph/se3quat.h"

#include <Eigen/LU>

#include "graph/lie_maps.h"

namespace vslam {
namespace graph {

SE3Quat::SE3Quat() : rotation_(Eigen::Quaterniond::Identity()), translation_(Eigen::Vector3d::Zero()) {}

SE3Quat::SE3Quat(const Eigen::Matrix3d& rot, const Eigen::Vector3d& trans)
    : rotation_(canonical(Eigen::Quaterniond(rot))), translation_(trans) {}

SE3Quat::SE3Quat(const Eigen::Quaterniond& rot, const Eigen::Vector3d& trans)
    : rotation_(canonical(rot)), translation_(trans) {}

// The right-hand transform is applied to a point first.
SE3Quat SE3Quat::operator*(const SE3Quat& other) const {
    return SE3Quat(rotation_ * other.rotation_, rotation_ * other.translation_ + translation_);
}

SE3Quat SE3Quat::inverse() const {
    // The conjugate is the inverse only because the quaternion has unit length.
    const Eigen::Quaterniond inv = rotation_.conjugate();
    return SE3Quat(inv, -(inv * translation_));
}

Eigen::Vector3d SE3Quat::map(const Eigen::Vector3d& point) const {
    return rotation_ * point + translation_;
}

Eigen::Matrix4d SE3Quat::to_homogeneous_matrix() const {
    Eigen::Matrix4d mat = Eigen::Matrix4d::Identity();
    mat.block<3, 3>(0, 0) = rotation_.toRotationMatrix();
    mat.block<3, 1>(0, 3) = translation_;
    return mat;
}

SE3Quat SE3Quat::exp(const Vector6d& tangent) {
    const Eigen::Vector3d omega = tangent.head<3>();
    return SE3Quat(exp_rotation(omega), coupling_matrix(omega, 0.0) * tangent.tail<3>());
}

// Undoes exp for rotation angles below pi; a larger turn comes back as the equivalent shorter one,
// with upsilon to match.
Vector6d SE3Quat::log() const {
    const Eigen::Vector3d omega = log_rotation(rotation_);
    Vector6d tangent;
    // W is well conditioned for angles up to pi: its closed-form inverse serves.
    tangent << omega, coupling_matrix(omega, 0.0).inverse() * translation_;
    return tangent;
}

} // namespace graph
} // namespace vslam
