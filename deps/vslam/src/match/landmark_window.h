// The checks that a landmark seen from a camera centre is within its valid range.
#pragma once

#include <Eigen/Core>

namespace vslam {
namespace match {

// Lower factor of the valid distance: the double nearest to 1 / 1.3.
static constexpr double valid_distance_lower_factor = 0.7692307692307692;
static constexpr double valid_distance_upper_factor = 1.3;
// Cosine of 60 degrees: the farthest viewing direction from the mean observation direction.
static constexpr double viewing_angle_cos_limit = 0.5;

// Whether dist lies in [min / 1.3, max * 1.3] of the landmark's valid distances; both ends pass.
inline bool within_valid_distance(float min_valid_dist, float max_valid_dist, double dist) {
    return !(static_cast<double>(min_valid_dist) * valid_distance_lower_factor > dist
             || dist > static_cast<double>(max_valid_dist) * valid_distance_upper_factor);
}

// Whether the camera-to-landmark vector (of length dist) is within 60 degrees of the mean normal.
inline bool within_viewing_angle(const Eigen::Vector3d& cam_to_lm, double dist, const Eigen::Vector3d& mean_normal) {
    return !(cam_to_lm.dot(mean_normal) < viewing_angle_cos_limit * dist);
}

} // namespace match
} // namespace vslam
