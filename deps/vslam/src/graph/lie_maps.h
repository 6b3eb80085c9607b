#pragma once

// The rotation exponential and logarithm and the matrix that couples translation to
// rotation (and scale) in the SE(3) and Sim(3) maps.

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace vslam {
namespace graph {

// Unit quaternion of the rotation vector omega (Rodrigues).
Eigen::Quaterniond exp_rotation(const Eigen::Vector3d& omega);
// Rotation vector of a unit quaternion, angle in [0, pi].
Eigen::Vector3d log_rotation(const Eigen::Quaterniond& q);
// W = integral over tau in [0, 1] of e^(sigma tau) exp(tau [omega]x); with sigma = 0 it is
// the V matrix of SE(3).
Eigen::Matrix3d coupling_matrix(const Eigen::Vector3d& omega, double sigma);
// Unit length with w >= 0.
Eigen::Quaterniond canonical(const Eigen::Quaterniond& q);

} // namespace graph
} // namespace vslam
