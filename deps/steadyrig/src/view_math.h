// View bases, direction interpolation and continuous (pitch, yaw) angles.
#pragma once

#include "eigen_types.h"

namespace zor {

// Columns [f, s, u]: f = -dir, s = up x f, u = f x s, each normalised. The
// second vector is not read.
Eigen::Matrix3d lookAt(const Eigen::Vector3d& dir, const Eigen::Vector3d& unused, const Eigen::Vector3d& up);

// Spherical interpolation of unit vectors; nearly parallel ones linearly,
// opposite ones about a perpendicular axis.
void slerp(const Eigen::Vector3d& a, const Eigen::Vector3d& b, Eigen::Vector3d& out, double t);

// (pitch, yaw) of q, of the two solutions the one nearer to the reference.
Eigen::Vector2d ToEulerAngle(const Eigen::Quaterniond& q, const Eigen::Vector2d& reference);

}  // namespace zor
