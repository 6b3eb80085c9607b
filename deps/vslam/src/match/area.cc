/*
 * Matches finest-level keypoints between two frames by searching a window around each predicted
 * position, then filtering by angle, descriptor distance and ratio. Two index tables, one per
 * direction, keep the pairs one-to-one and must change together. The overload on frames only
 * unpacks them for the one on observations.
 */
#include "match/area.h"

#include "data/frame.h"
#include "data/frame_observation.h"
#include "data/keypoint_grid.h"

namespace vslam {
namespace match {

unsigned int area::match_in_consistent_area(const data::frame& frm_1, const data::frame& frm_2,
                                            std::vector<cv::Point2f>& prev_matched_pts,
                                            std::vector<int>& matched_indices_2_in_frm_1, int margin) const {
    return match_in_consistent_area(frm_1.observation_, frm_2.camera_, frm_2.observation_, prev_matched_pts,
                                    matched_indices_2_in_frm_1, margin);
}

unsigned int area::match_in_consistent_area(const data::frame_observation& frm_obs_1, const camera::base* camera_2,
                                            const data::frame_observation& frm_obs_2,
                                            std::vector<cv::Point2f>& prev_matched_pts,
                                            std::vector<int>& matched_indices_2_in_frm_1, int margin) const {
    const auto& keypts_1 = frm_obs_1.undistorted_keypoints_;
    const auto& keypts_2 = frm_obs_2.undistorted_keypoints_;
    unsigned int num_matches = 0;

    matched_indices_2_in_frm_1.assign(keypts_1.size(), -1);
    // Per keypoint of frm_2: the distance of its current match and the frm_1 keypoint it belongs to.
    std::vector<unsigned int> matched_dists_in_frm_2(keypts_2.size(), max_descriptor_distance);
    std::vector<int> matched_indices_1_in_frm_2(keypts_2.size(), -1);

    std::vector<unsigned int> indices;
    for (unsigned int idx_1 = 0; idx_1 < keypts_1.size(); ++idx_1) {
        const auto& keypt_1 = keypts_1[idx_1];
        const int scale_level_1 = keypt_1.octave;
        // Coarser keypoints keep their -1 entry and their predicted position.
        if (0 < scale_level_1) {
            continue;
        }
        // The caller must supply a position for each keypoint searched; a shorter vector throws
        // here.
        const auto& predicted = prev_matched_pts.at(idx_1);
        data::get_keypoints_in_cell(camera_2, frm_obs_2, predicted.x, predicted.y, static_cast<float>(margin),
                                    scale_level_1, scale_level_1, indices);
        if (indices.empty()) {
            continue;
        }

        const auto* desc_1 = descriptor_at(frm_obs_1.descriptors_, idx_1);
        best_and_second cand;
        for (const auto idx_2 : indices) {
            if (!passes_angle_check(keypt_1.angle, keypts_2.at(idx_2).angle)) {
                continue;
            }
            const auto dist = descriptor_distance(desc_1, descriptor_at(frm_obs_2.descriptors_, idx_2));
            // A keypoint already held at an equal or smaller distance does not compete, not even
            // as second best: held at 30, it is skipped at 30 but considered at 25.
            if (matched_dists_in_frm_2.at(idx_2) <= dist) {
                continue;
            }
            cand.update(dist, static_cast<int>(idx_2));
        }

        // With no candidate left, best stays at 256 and fails the limit of 50, so best_idx is not
        // used while it is -1. At a ratio of 0.9, a best of 40 passes against a second of 50,
        // while 46 fails.
        if (cand.best > distance_threshold_low || !passes_ratio_test(cand.best, cand.second)) {
            continue;
        }
        // A smaller distance takes the keypoint over from an earlier frm_1 keypoint.
        const int prev_idx_1 = matched_indices_1_in_frm_2.at(cand.best_idx);
        // The earlier owner loses its pair and is not searched again; lowering the count keeps it
        // equal to the number of pairs.
        if (0 <= prev_idx_1) {
            matched_indices_2_in_frm_1.at(prev_idx_1) = -1;
            --num_matches;
        }
        matched_indices_2_in_frm_1.at(idx_1) = cand.best_idx;
        matched_indices_1_in_frm_2.at(cand.best_idx) = static_cast<int>(idx_1);
        matched_dists_in_frm_2.at(cand.best_idx) = cand.best;
        ++num_matches;
    }

    // Done after all matching, so a pair that was taken over does not move its prediction.
    // Unmatched keypoints keep their old position for the next call.
    for (unsigned int idx_1 = 0; idx_1 < matched_indices_2_in_frm_1.size(); ++idx_1) {
        const int idx_2 = matched_indices_2_in_frm_1[idx_1];
        if (0 <= idx_2) {
            prev_matched_pts.at(idx_1) = keypts_2.at(idx_2).pt;
        }
    }
    return num_matches;
}

} // namespace match
} // namespace vslam
