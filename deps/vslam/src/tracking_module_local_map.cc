// Refinement of the tracked frame against its local map: the keyframes sharing its
// landmarks, their neighbours and the landmarks they hold.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <spdlog/spdlog.h>

#include "camera/base.h"
#include "data/landmark.h"
#include "data/map_database.h"
#include "match/projection.h"
#include "module/local_map_updater.h"
#include "tracking_module.h"

namespace vslam {

void tracking_module::update_local_map() {
    for (unsigned int idx = 0; idx < current_frame.observation_.num_keypoints_; ++idx) {
        const auto lm = current_frame.get_landmark(idx);
        if (lm && lm->will_be_erased()) {
            current_frame.erase_landmark_with_index(idx);
        }
    }
    module::local_map_updater updater(current_frame, max_num_local_keyfrms);
    if (!updater.acquire_local_map()) {
        return;
    }
    local_landmarks = updater.get_local_landmarks();
    const auto nearest_covisibility = updater.get_nearest_covisibility();
    if (nearest_covisibility) {
        current_frame.ref_keyframe_ = nearest_covisibility;
    }
    map_db->set_local_landmarks(local_landmarks);
}

void tracking_module::search_local_landmarks() {
    std::unordered_set<unsigned int> curr_landmark_ids;
    for (const auto& lm : current_frame.get_landmarks()) {
        if (!lm || lm->will_be_erased()) {
            continue;
        }
        curr_landmark_ids.insert(lm->id_);
        lm->increase_num_observable(1);
    }

    bool found_proj_candidate = false;
    std::unordered_map<unsigned int, Eigen::Vector2d> lm_to_reproj;
    std::unordered_map<unsigned int, float> lm_to_x_right;
    std::unordered_map<unsigned int, int> lm_to_scale;
    for (const auto& lm : local_landmarks) {
        if (curr_landmark_ids.count(lm->id_) || lm->will_be_erased()) {
            continue;
        }
        Eigen::Vector2d reproj;
        float x_right;
        unsigned int pred_scale_level;
        if (current_frame.can_observe(lm, 0.5f, reproj, x_right, pred_scale_level)) {
            lm_to_reproj[lm->id_] = reproj;
            lm_to_x_right[lm->id_] = x_right;
            lm_to_scale[lm->id_] = static_cast<int>(pred_scale_level);
            lm->increase_num_observable(1);
            found_proj_candidate = true;
        }
    }
    if (!found_proj_candidate) {
        return;
    }

    const match::projection projection_matcher(0.8f, true);
    float margin = 5.0f;
    if (current_frame.id_ < last_reloc_frame_id + 2) {
        margin = 20.0f;
    }
    else if (camera->setup_type_ == camera::setup_type_t::RGBD) {
        margin = 10.0f;
    }
    projection_matcher.match_frame_and_landmarks(current_frame, local_landmarks, lm_to_reproj, lm_to_x_right,
                                                 lm_to_scale, margin);
}

bool tracking_module::optimize_current_frame_with_local_map(unsigned int& num_tracked_lms,
                                                            unsigned int& num_reliable_lms,
                                                            const unsigned int min_num_obs_thr) {
    search_local_landmarks();

    graph::SE3Quat optimized_pose;
    std::vector<bool> outlier_flags;
    const unsigned int num_inliers = pose_optimizer.optimize(current_frame, optimized_pose, outlier_flags);
    // With too few usable observations the optimiser leaves its output unset; the frame then
    // keeps its pose.
    const bool optimizer_ran =
        num_inliers != 0 || std::find(outlier_flags.begin(), outlier_flags.end(), true) != outlier_flags.end();
    if (optimizer_ran) {
        current_frame.set_pose_cw(optimized_pose);
    }
    for (unsigned int idx = 0; idx < current_frame.observation_.num_keypoints_; ++idx) {
        if (outlier_flags.at(idx)) {
            current_frame.erase_landmark_with_index(idx);
        }
    }

    num_tracked_lms = 0;
    num_reliable_lms = 0;
    for (const auto& lm : current_frame.get_landmarks()) {
        if (!lm || lm->will_be_erased()) {
            continue;
        }
        if (0 < min_num_obs_thr && min_num_obs_thr <= lm->num_observations()) {
            ++num_reliable_lms;
        }
        ++num_tracked_lms;
        lm->increase_num_observed(1);
    }

    constexpr unsigned int num_tracked_lms_thr_after_reloc = 40;
    constexpr unsigned int num_tracked_lms_thr = 20;
    if (current_frame.timestamp_ < last_reloc_frame_timestamp + 1.0 &&
        num_tracked_lms < num_tracked_lms_thr_after_reloc) {
        spdlog::debug("local map tracking failed: {} matches < {}", num_tracked_lms, num_tracked_lms_thr_after_reloc);
        return false;
    }
    if (num_tracked_lms < num_tracked_lms_thr) {
        spdlog::debug("local map tracking failed: {} matches < {}", num_tracked_lms, num_tracked_lms_thr);
        return false;
    }
    return true;
}

} // namespace vslam
