#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace vslam {
namespace graph {

using Vector6d = Eigen::Matrix<double, 6, 1>;

// Rigid transform: a unit quaternion (w >= 0) and a translation; maps p to R p + t.
class SE3Quat {
public:
    SE3Quat();
    // The rotation matrix becomes a unit quaternion with w >= 0.
    SE3Quat(const Eigen::Matrix3d& rot, const Eigen::Vector3d& trans);
    SE3Quat(const Eigen::Quaterniond& rot, const Eigen::Vector3d& trans);

    const Eigen::Quaterniond& rotation() const { return rotation_; }
    const Eigen::Vector3d& translation() const { return translation_; }

    SE3Quat operator*(const SE3Quat& other) const;
    SE3Quat inverse() const;
    Eigen::Vector3d map(const Eigen::Vector3d& point) const;
    Eigen::Matrix4d to_homogeneous_matrix() const;

    // Tangent (omega, upsilon): rotation vector first, then translation through V.
    static SE3Quat exp(const Vector6d& tangent);
    Vector6d log() const;

    EIGEN_MAKE_ALIGNED_OPERATOR_NEW

private:
    Eigen::Quaterniond rotation_;
    Eigen::Vector3d translation_;
};

} // namespace graph
} // namespace vslam
