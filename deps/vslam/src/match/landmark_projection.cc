/*
 * Turns a landmark and a camera pose into a search window: the projected position, the predicted
 * pyramid level and a radius in pixels. Checks run from visibility through distance to viewing
 * angle, and the first failure ends the work.
 */
#include "match/landmark_projection.h"

#include "camera/base.h"
#include "data/landmark.h"
#include "feature/orb_params.h"

namespace vslam {
namespace match {

unsigned int predict_level(const data::landmark& lm, double dist, const feature::orb_params* orb_params) {
    return lm.predict_scale_level(static_cast<float>(dist), static_cast<float>(orb_params->num_levels_),
                                  orb_params->scale_factor_log_);
}

bool project_landmark(const data::landmark& lm, const camera::base* camera, const feature::orb_params* orb_params,
                      const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
                      const Eigen::Vector3d& cam_center, float margin, bool check_viewing_angle,
                      landmark_projection& proj) {
    const Eigen::Vector3d pos_w = lm.get_pos_in_world();
    // This writes into proj before the later checks, so proj is meaningful only when the function
    // returns true.
    if (!camera->reproject_to_image(rot_cw, trans_cw, pos_w, proj.reproj, proj.x_right)) {
        return false;
    }
    // cam_center must belong to the same pose as rot_cw and trans_cw, or the distance and angle
    // checks contradict the projection.
    const Eigen::Vector3d cam_to_lm = pos_w - cam_center;
    const double dist = cam_to_lm.norm();
    if (!within_valid_distance(lm.get_min_valid_distance(), lm.get_max_valid_distance(), dist)) {
        return false;
    }
    if (check_viewing_angle && !within_viewing_angle(cam_to_lm, dist, lm.get_obs_mean_normal())) {
        return false;
    }
    proj.pred_scale_level = static_cast<int>(predict_level(lm, dist, orb_params));
    // A margin of 5 at a level with scale factor 1.44 gives a radius of 7.2 pixels.
    proj.radius = margin * orb_params->scale_factors_.at(proj.pred_scale_level);
    return true;
}

} // namespace match
} // namespace vslam
