#pragma once

#include <vector>

#include <Eigen/Core>
#include <Eigen/StdVector>

#include "trajectory.h"

namespace vslam_test {

using points_t = std::vector<Eigen::Vector3d, Eigen::aligned_allocator<Eigen::Vector3d>>;

// Similarity with target ~ scale * rotation * source + translation.
struct similarity {
    double scale = 1.0;
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
    Eigen::Vector3d translation = Eigen::Vector3d::Zero();
    Eigen::Vector3d apply(const Eigen::Vector3d& p) const { return scale * rotation * p + translation; }
};

// Least-squares similarity of paired points (Umeyama); with_scale false fixes the scale at 1.
similarity umeyama(const points_t& source, const points_t& target, bool with_scale = true);

// Root mean square distance of camera centres after the similarity alignment.
double absolute_trajectory_error(const trajectory& estimate, const trajectory& truth, bool with_scale = true);
// Root mean square translation error of the relative motion over the frame step (scale from the alignment).
double relative_pose_error(const trajectory& estimate, const trajectory& truth, int step = 1);
// Root mean square rotation angle (radians) after one best rotation aligns the estimate to the truth.
double rotation_error(const trajectory& estimate, const trajectory& truth);
// Root mean square landmark position error after applying the alignment.
double landmark_error(const points_t& estimate, const points_t& truth, const similarity& alignment);

} // namespace vslam_test
