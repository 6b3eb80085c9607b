// Where a landmark falls in a view, and the checks that the view sees it within its valid
// range of distances and directions.
#pragma once

#include <Eigen/Core>

namespace vslam {
namespace camera {
class base;
}
namespace data {
class landmark;
}
namespace feature {
class orb_params;
}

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

struct landmark_projection {
    Eigen::Vector2d reproj;
    float x_right = 0.0f;
    int pred_scale_level = 0;
    // The margin times the scale factor of the predicted level.
    float radius = 0.0f;
};

// Projects the landmark with the camera-from-world pose (centre cam_center) through the
// camera; false when the camera does not see it, when it lies outside its valid distances or,
// with check_viewing_angle, more than 60 degrees off its mean observation direction.
bool project_landmark(const data::landmark& lm, const camera::base* camera, const feature::orb_params* orb_params,
                      const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
                      const Eigen::Vector3d& cam_center, float margin, bool check_viewing_angle,
                      landmark_projection& proj);

// The landmark's pyramid level predicted at the distance, with the view's ORB settings.
unsigned int predict_level(const data::landmark& lm, double dist, const feature::orb_params* orb_params);

} // namespace match
} // namespace vslam
