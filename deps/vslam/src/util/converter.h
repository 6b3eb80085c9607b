#pragma once

#include <Eigen/Core>

#include "graph/se3quat.h"
#include "graph/sim3.h"

namespace vslam {
namespace util {
namespace converter {

// Conversions between 4 x 4 homogeneous poses, rotation/translation pairs and the
// optimiser's pose types.
graph::SE3Quat to_g2o_SE3(const Eigen::Matrix4d& pose);
Eigen::Matrix4d to_eigen_mat(const graph::SE3Quat& se3);
// s R in the top-left block, the translation unscaled.
Eigen::Matrix4d to_eigen_mat(const graph::Sim3& sim3);
Eigen::Matrix4d to_eigen_pose(const Eigen::Matrix3d& rot, const Eigen::Vector3d& trans);
// Rigid inverse through the transpose; the rotation block is taken as orthonormal.
Eigen::Matrix4d inverse_pose(const Eigen::Matrix4d& pose);
// [v]x, so that [v]x w = v x w.
Eigen::Matrix3d to_skew_symmetric_mat(const Eigen::Vector3d& vec);

} // namespace converter
} // namespace util
} // namespace vslam
