/*
 * Pairs keypoints of two views by descriptor distance, writes the result to the caller's vector
 * and returns the number of pairs. Matching against a keyframe's landmarks runs the brute-force
 * search first and then, if asked, an essential-matrix RANSAC that drops the pairs not fitting one
 * camera motion. The search for new landmarks goes the other way: it takes only keypoints that
 * have no landmark yet and tests them against an essential matrix the caller already knows. Both
 * searches are greedy, so a keypoint once taken is not offered again and the order of the loops
 * affects the result.
 */
#include "match/robust.h"

#include <cmath>
#include <unordered_set>

#include "camera/base.h"
#include "data/frame.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "feature/orb_params.h"
#include "match/bow_node_walk.h"
#include "solve/essential_solver.h"

namespace vslam {
namespace match {

namespace {

// Cosine of 3 degrees: a keypoint closer than this to the epipole is not triangulated.
constexpr double cos_epipole_limit = 0.99862953475;
// 0.2 degrees in radians: the epipolar tolerance at scale 1.
constexpr double epipolar_tolerance = 0.003490658503988659;

// An empty stereo_x_right_ means that no keypoint has a right-image position; otherwise a negative
// entry marks a keypoint without one, and 0 is a valid position. The emptiness test has to come
// first, because at() throws on an empty vector.
bool is_stereo(const data::frame_observation& obs, unsigned int idx) {
    return !obs.stereo_x_right_.empty() && 0 <= obs.stereo_x_right_.at(idx);
}

} // namespace

// Each free keypoint of keyframe 1 takes the closest free keypoint of keyframe 2 in the same node
// that passes the angle, epipole and epipolar-plane tests. Pairs are first kept in a table indexed
// by keyframe 1's keypoints, so the output is in index order whatever order the node walk takes.
unsigned int robust::match_for_triangulation(const std::shared_ptr<data::keyframe>& keyfrm_1,
                                             const std::shared_ptr<data::keyframe>& keyfrm_2,
                                             const Eigen::Matrix3d& E_12,
                                             std::vector<std::pair<unsigned int, unsigned int>>& matched_idx_pairs) const {
    unsigned int num_matches = 0;

    // The epipole: keyframe 1's centre seen from keyframe 2.
    const Eigen::Vector3d cam_center_1 = keyfrm_1->get_trans_wc();
    const Eigen::Matrix3d rot_2w = keyfrm_2->get_rot_cw();
    const Eigen::Vector3d trans_2w = keyfrm_2->get_trans_cw();
    Eigen::Vector3d epiplane_in_keyfrm_2;
    // epiplane_in_keyfrm_2 has no value before this call, so it may be read only when the flag is
    // true. When it is false, the closeness test in the loop is left out and the candidates go
    // straight to the epipolar test.
    const bool valid_epiplane = keyfrm_2->camera_->reproject_to_bearing(rot_2w, trans_2w, cam_center_1,
                                                                         epiplane_in_keyfrm_2);

    const auto assoc_lms_in_keyfrm_1 = keyfrm_1->get_landmarks();
    const auto assoc_lms_in_keyfrm_2 = keyfrm_2->get_landmarks();
    const auto& obs_1 = keyfrm_1->observation_;
    const auto& obs_2 = keyfrm_2->observation_;

    // Both tables take their size from the landmark lists and are indexed by keypoint, so those
    // lists must hold one slot per keypoint, null where there is no landmark.
    std::vector<bool> is_already_matched_in_keyfrm_2(assoc_lms_in_keyfrm_2.size(), false);
    std::vector<int> matched_indices_2_in_keyfrm_1(assoc_lms_in_keyfrm_1.size(), -1);

    for_each_shared_node(keyfrm_1->bow_feature_vector_, keyfrm_2->bow_feature_vector_,
                         [&](const std::vector<std::uint32_t>& indices_1,
                             const std::vector<std::uint32_t>& indices_2) {
        for (const auto idx_1 : indices_1) {
            if (assoc_lms_in_keyfrm_1.at(idx_1)) {
                continue;
            }
            const bool is_stereo_keypt_1 = is_stereo(obs_1, idx_1);
            const auto& keypt_1 = obs_1.undistorted_keypoints_.at(idx_1);
            const Eigen::Vector3d& bearing_1 = obs_1.bearings_.at(idx_1);
            const auto* desc_1 = descriptor_at(obs_1.descriptors_, idx_1);
            // The tolerance grows with the pyramid level of keypoint 1, whose position is coarser
            // on higher levels: a scale factor of 1.2 turns 0.2 degrees into 0.24.
            const double tolerance = epipolar_tolerance * keyfrm_1->orb_params_->scale_factors_.at(keypt_1.octave);

            unsigned int best_hamm_dist = distance_threshold_low;
            int best_idx_2 = -1;
            for (const auto idx_2 : indices_2) {
                if (assoc_lms_in_keyfrm_2.at(idx_2) || is_already_matched_in_keyfrm_2.at(idx_2)) {
                    continue;
                }
                if (!passes_angle_check(keypt_1.angle, obs_2.undistorted_keypoints_.at(idx_2).angle)) {
                    continue;
                }
                const bool is_stereo_keypt_2 = is_stereo(obs_2, idx_2);
                const auto hamm_dist = descriptor_distance(desc_1, descriptor_at(obs_2.descriptors_, idx_2));
                // The best distance drops only after a candidate has also passed the epipolar
                // test, so a closer descriptor off the plane does not shut out a worse one on it.
                // Ties go through: of two fitting candidates at the same distance, the later one
                // wins.
                if (distance_threshold_low < hamm_dist || best_hamm_dist < hamm_dist) {
                    continue;
                }
                const Eigen::Vector3d& bearing_2 = obs_2.bearings_.at(idx_2);
                // A point seen along the baseline shows almost no parallax, so two monocular
                // keypoints there give no usable depth. One stereo keypoint lifts the test, as it
                // brings a depth of its own.
                if (!is_stereo_keypt_1 && !is_stereo_keypt_2 && valid_epiplane
                    && cos_epipole_limit < bearing_2.dot(epiplane_in_keyfrm_2)) {
                    continue;
                }
                // Angle between bearing 1 and the epipolar plane of bearing 2.
                const Eigen::Vector3d epiplane_normal = E_12 * bearing_2;
                // A true match lies in the plane, at 90 degrees to its normal, and the residual is
                // the deviation from that: a cosine of 0.002 gives about 0.002 rad, within the
                // 0.0035 allowed at scale 1. Only the normal is divided by its length, so
                // bearing_1 must be a unit vector. A zero normal gives NaN, which fails the
                // comparison and drops the candidate.
                const double cos_dist = bearing_1.dot(epiplane_normal) / epiplane_normal.norm();
                const double residual = std::abs(M_PI / 2.0 - std::acos(cos_dist));
                if (residual < tolerance) {
                    best_hamm_dist = hamm_dist;
                    best_idx_2 = static_cast<int>(idx_2);
                }
            }
            if (best_idx_2 < 0) {
                continue;
            }
            // Later keypoints of keyframe 1 skip this one, even if they would have been closer to
            // it.
            is_already_matched_in_keyfrm_2.at(best_idx_2) = true;
            matched_indices_2_in_keyfrm_1.at(idx_1) = best_idx_2;
            ++num_matches;
        }
    });

    matched_idx_pairs.clear();
    matched_idx_pairs.reserve(num_matches);
    for (unsigned int idx_1 = 0; idx_1 < matched_indices_2_in_keyfrm_1.size(); ++idx_1) {
        if (0 <= matched_indices_2_in_keyfrm_1[idx_1]) {
            matched_idx_pairs.emplace_back(idx_1, static_cast<unsigned int>(matched_indices_2_in_keyfrm_1[idx_1]));
        }
    }
    return num_matches;
}

unsigned int robust::match_frame_and_keyframe(const data::frame& frm, const std::shared_ptr<data::keyframe>& keyfrm,
                                              std::vector<std::shared_ptr<data::landmark>>& matched_lms_in_frm,
                                              bool use_fixed_seed) const {
    return match_with_ransac(frm.observation_, keyfrm, matched_lms_in_frm, use_fixed_seed);
}

unsigned int robust::match_keyframes(const std::shared_ptr<data::keyframe>& keyfrm_1,
                                     const std::shared_ptr<data::keyframe>& keyfrm_2,
                                     std::vector<std::shared_ptr<data::landmark>>& matched_lms_in_frm,
                                     bool enable_ransac, bool use_fixed_seed) const {
    if (enable_ransac) {
        return match_with_ransac(keyfrm_1->observation_, keyfrm_2, matched_lms_in_frm, use_fixed_seed);
    }
    // Without RANSAC each brute-force pair fills a slot of its own, so the number of pairs is also
    // the number of filled slots. The seed option plays no part on this path.
    matched_lms_in_frm.assign(keyfrm_1->observation_.num_keypoints_, nullptr);
    const auto assoc_lms_in_keyfrm_2 = keyfrm_2->get_landmarks();
    std::vector<std::pair<int, int>> matches;
    brute_force_match(keyfrm_1->observation_, keyfrm_2, matches);
    for (const auto& [idx_1, idx_2] : matches) {
        matched_lms_in_frm.at(idx_1) = assoc_lms_in_keyfrm_2.at(idx_2);
    }
    return static_cast<unsigned int>(matches.size());
}

unsigned int robust::match_with_ransac(const data::frame_observation& frm_obs,
                                       const std::shared_ptr<data::keyframe>& keyfrm,
                                       std::vector<std::shared_ptr<data::landmark>>& matched_lms_in_frm,
                                       bool use_fixed_seed) const {
    // Resetting the slots before anything can fail means that a return of 0 still leaves a
    // full-size vector of nulls.
    matched_lms_in_frm.assign(frm_obs.num_keypoints_, nullptr);
    const auto assoc_lms_in_keyfrm = keyfrm->get_landmarks();

    std::vector<std::pair<int, int>> matches;
    brute_force_match(frm_obs, keyfrm, matches);

    solve::essential_solver solver(frm_obs.bearings_, keyfrm->observation_.bearings_, matches, use_fixed_seed);
    solver.find_via_ransac(50, false);
    if (!solver.solution_found()) {
        return 0;
    }
    // The mask runs parallel to matches: entry i judges pair i, so matches must not be reordered
    // between the solver and this loop.
    const auto is_inlier = solver.get_inlier_mask();
    unsigned int num_matches = 0;
    for (unsigned int i = 0; i < matches.size(); ++i) {
        if (!is_inlier.at(i)) {
            continue;
        }
        matched_lms_in_frm.at(matches[i].first) = assoc_lms_in_keyfrm.at(matches[i].second);
        ++num_matches;
    }
    return num_matches;
}

// Loops over the keyframe's landmarks and gives each the best keypoint of the first view that is
// still free. A landmark with a lower index therefore has first choice, and no keypoint of either
// view appears in two pairs.
unsigned int robust::brute_force_match(const data::frame_observation& frm_obs,
                                       const std::shared_ptr<data::keyframe>& keyfrm,
                                       std::vector<std::pair<int, int>>& matches) const {
    const auto keypts_1 = frm_obs.undistorted_keypoints_;
    const auto keypts_2 = keyfrm->observation_.undistorted_keypoints_;
    const auto& descs_1 = frm_obs.descriptors_;
    const auto& descs_2 = keyfrm->observation_.descriptors_;
    const auto assoc_lms_in_keyfrm = keyfrm->get_landmarks();

    unsigned int num_matches = 0;
    std::vector<int> matched_indices_2_in_1(keypts_1.size(), -1);
    std::unordered_set<int> already_matched_indices_1;

    for (unsigned int idx_2 = 0; idx_2 < assoc_lms_in_keyfrm.size(); ++idx_2) {
        const auto& lm = assoc_lms_in_keyfrm[idx_2];
        if (!lm || lm->will_be_erased()) {
            continue;
        }
        const auto& keypt_2 = keypts_2.at(idx_2);
        const auto* desc_2 = descriptor_at(descs_2, idx_2);
        // Starts afresh for each landmark and sees only free keypoints that pass the angle check,
        // so a keypoint taken earlier does not count as the runner-up in the ratio test.
        best_and_second cand;
        for (unsigned int idx_1 = 0; idx_1 < keypts_1.size(); ++idx_1) {
            if (already_matched_indices_1.count(static_cast<int>(idx_1))) {
                continue;
            }
            if (!passes_angle_check(keypts_1[idx_1].angle, keypt_2.angle)) {
                continue;
            }
            cand.update(descriptor_distance(descriptor_at(descs_1, idx_1), desc_2), static_cast<int>(idx_1));
        }
        // A negative index means that no keypoint got through the filters, and it must be caught
        // before the index is used below. A distance equal to the threshold is still accepted.
        if (distance_threshold_low < cand.best || cand.best_idx < 0 || !passes_ratio_test(cand.best, cand.second)) {
            continue;
        }
        matched_indices_2_in_1.at(cand.best_idx) = static_cast<int>(idx_2);
        already_matched_indices_1.insert(cand.best_idx);
        ++num_matches;
    }

    // The table was filled in landmark order and is read in keypoint order. If landmark 0 took
    // keypoint 7 and landmark 1 took keypoint 3, the pairs come out as (3, 1), (7, 0).
    matches.clear();
    matches.reserve(num_matches);
    for (unsigned int idx_1 = 0; idx_1 < matched_indices_2_in_1.size(); ++idx_1) {
        if (0 <= matched_indices_2_in_1[idx_1]) {
            matches.emplace_back(static_cast<int>(idx_1), matched_indices_2_in_1[idx_1]);
        }
    }
    return num_matches;
}

} // namespace match
} // namespace vslam
