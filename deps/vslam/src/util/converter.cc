/*
 * Fixed-size block copies between matrices and the optimiser's pose types. The SE3 route and the
 * rigid inverse both end in to_eigen_pose, whose identity start keeps the bottom row at 0 0 0 1;
 * the Sim3 route fills its own matrix because its top-left block carries the scale.
 */
#include "util/converter.h"

namespace vslam {
namespace util {
namespace converter {

graph::SE3Quat to_g2o_SE3(const Eigen::Matrix4d& pose) {
    return graph::SE3Quat(pose.block<3, 3>(0, 0), pose.block<3, 1>(0, 3));
}

Eigen::Matrix4d to_eigen_mat(const graph::SE3Quat& se3) {
    return to_eigen_pose(se3.rotation().toRotationMatrix(), se3.translation());
}

Eigen::Matrix4d to_eigen_mat(const graph::Sim3& sim3) {
    Eigen::Matrix4d mat = Eigen::Matrix4d::Identity();
    mat.block<3, 3>(0, 0) = sim3.scale() * sim3.rotation().toRotationMatrix();
    mat.block<3, 1>(0, 3) = sim3.translation();
    return mat;
}

Eigen::Matrix4d to_eigen_pose(const Eigen::Matrix3d& rot, const Eigen::Vector3d& trans) {
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
    pose.block<3, 3>(0, 0) = rot;
    pose.block<3, 1>(0, 3) = trans;
    return pose;
}

Eigen::Matrix4d inverse_pose(const Eigen::Matrix4d& pose) {
    const Eigen::Matrix3d rot_t = pose.block<3, 3>(0, 0).transpose();
    return to_eigen_pose(rot_t, -rot_t * pose.block<3, 1>(0, 3));
}

Eigen::Matrix3d to_skew_symmetric_mat(const Eigen::Vector3d& vec) {
    Eigen::Matrix3d skew;
    skew << 0, -vec(2), vec(1), vec(2), 0, -vec(0), -vec(1), vec(0), 0;
    return skew;
}

} // namespace converter
} // namespace util
} // namespace vslam
