/*
 * Matches keypoints of two views by comparing descriptors only within vocabulary nodes both views
 * share. For each keypoint with a usable landmark, both methods take the nearest free candidate in
 * the other view and accept it under the low distance limit and the ratio test. Matching is
 * greedy: a keypoint once paired is not given up to a later, closer one, so the visiting order
 * affects the result.
 */
#include "match/bow_tree.h"

#include "data/frame.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "match/bow_node_walk.h"

namespace vslam {
namespace match {

unsigned int bow_tree::match_frame_and_keyframe(const std::shared_ptr<data::keyframe>& keyfrm, data::frame& frm,
                                                std::vector<std::shared_ptr<data::landmark>>& matched_lms_in_frm) const {
    unsigned int num_matches = 0;
    // Indexed by frame keypoint, and also the record of which frame keypoints are taken, so it
    // must be cleared and sized before the walk.
    matched_lms_in_frm.assign(frm.observation_.num_keypoints_, nullptr);
    const auto keyfrm_lms = keyfrm->get_landmarks();
    const auto& keyfrm_obs = keyfrm->observation_;
    const auto& frm_obs = frm.observation_;

    for_each_shared_node(keyfrm->bow_feature_vector_, frm.bow_feature_vector_,
                         [&](const std::vector<std::uint32_t>& keyfrm_indices,
                             const std::vector<std::uint32_t>& frm_indices) {
        for (const auto keyfrm_idx : keyfrm_indices) {
            const auto& lm = keyfrm_lms.at(keyfrm_idx);
            if (!lm || lm->will_be_erased()) {
                continue;
            }
            const auto& keyfrm_keypt = keyfrm_obs.undistorted_keypoints_.at(keyfrm_idx);
            const auto cand = nearest_candidate(
                descriptor_at(keyfrm_obs.descriptors_, keyfrm_idx), frm_indices, frm_obs.descriptors_,
                [&](unsigned int frm_idx) {
                    // Taken or wrongly turned keypoints are left out of the search altogether, so
                    // they cannot serve as the second best and fail the ratio test for a free one.
                    return matched_lms_in_frm.at(frm_idx)
                           || !passes_angle_check(keyfrm_keypt.angle, frm_obs.undistorted_keypoints_.at(frm_idx).angle);
                });
            // An empty search leaves best at 256 and stops here, before best_idx of -1 could be
            // used. At a ratio of 0.75, a best of 30 against a second of 40 passes and 31 fails.
            if (distance_threshold_low < cand.best || !passes_ratio_test(cand.best, cand.second)) {
                continue;
            }
            matched_lms_in_frm.at(cand.best_idx) = lm;
            ++num_matches;
        }
    });
    return num_matches;
}

// Unlike the match with a frame, both keypoints must hold a landmark, so the result pairs landmark
// with landmark.
unsigned int bow_tree::match_keyframes(const std::shared_ptr<data::keyframe>& keyfrm_1,
                                       const std::shared_ptr<data::keyframe>& keyfrm_2,
                                       std::vector<std::shared_ptr<data::landmark>>& matched_lms_in_keyfrm_1) const {
    unsigned int num_matches = 0;
    const auto keyfrm_1_lms = keyfrm_1->get_landmarks();
    const auto keyfrm_2_lms = keyfrm_2->get_landmarks();
    matched_lms_in_keyfrm_1.assign(keyfrm_1_lms.size(), nullptr);
    // The result is indexed by keyframe 1 and cannot show which keypoints of keyframe 2 are taken,
    // hence separate flags.
    std::vector<bool> is_already_matched_in_keyfrm_2(keyfrm_2_lms.size(), false);
    const auto& obs_1 = keyfrm_1->observation_;
    const auto& obs_2 = keyfrm_2->observation_;

    for_each_shared_node(keyfrm_1->bow_feature_vector_, keyfrm_2->bow_feature_vector_,
                         [&](const std::vector<std::uint32_t>& indices_1, const std::vector<std::uint32_t>& indices_2) {
        for (const auto idx_1 : indices_1) {
            const auto& lm_1 = keyfrm_1_lms.at(idx_1);
            if (!lm_1 || lm_1->will_be_erased()) {
                continue;
            }
            const auto& keypt_1 = obs_1.undistorted_keypoints_.at(idx_1);
            const auto cand = nearest_candidate(
                descriptor_at(obs_1.descriptors_, idx_1), indices_2, obs_2.descriptors_, [&](unsigned int idx_2) {
                    const auto& lm_2 = keyfrm_2_lms.at(idx_2);
                    // Tested before the descriptors are compared, so a keypoint without a usable
                    // landmark does not count as second best either.
                    return !lm_2 || lm_2->will_be_erased() || is_already_matched_in_keyfrm_2.at(idx_2)
                           || !passes_angle_check(keypt_1.angle, obs_2.undistorted_keypoints_.at(idx_2).angle);
                });
            if (distance_threshold_low < cand.best || !passes_ratio_test(cand.best, cand.second)) {
                continue;
            }
            // Read from the same local list the filter checked, so the stored landmark is not
            // null.
            matched_lms_in_keyfrm_1.at(idx_1) = keyfrm_2_lms.at(cand.best_idx);
            is_already_matched_in_keyfrm_2.at(cand.best_idx) = true;
            ++num_matches;
        }
    });
    return num_matches;
}

} // namespace match
} // namespace vslam
