/*
 * Finds the pose of a frame from keyframes that resemble it, taking the first candidate that
 * survives the whole chain. A PnP solution from 2D-3D matches gives a rough pose, which is then
 * refined on those matches, on further landmarks of the candidate and finally on the local map.
 * The stages hand their state on through the frame itself: each reads the pose and landmark
 * associations left by the one before, so their order is fixed. A failed attempt leaves its traces
 * in the frame, and the next attempt overwrites them.
 */
#include "module/relocalizer.h"

#include <unordered_map>
#include <unordered_set>

#include <spdlog/spdlog.h>

#include "data/bow_database.h"
#include "data/frame.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "feature/orb_params.h"
#include "graph/se3quat.h"
#include "module/local_map_updater.h"
#include "util/converter.h"
#include "util/pick.h"
#include "util/yaml_read.h"

namespace vslam {
namespace module {

namespace {

// Removes the associations of the flagged keypoints.
void erase_outliers(data::frame& frm, const std::vector<bool>& outlier_flags) {
    // The flags are indexed by keypoint and must cover all of them; at() throws on a shorter
    // vector.
    for (unsigned int idx = 0; idx < frm.observation_.num_keypoints_; ++idx) {
        if (outlier_flags.at(idx)) {
            frm.erase_landmark_with_index(idx);
        }
    }
}

} // namespace

// min_num_bow_matches also sets two later limits, both at half its value: with 20, the solver and
// the first pose optimisation each ask for 10 inliers.
relocalizer::relocalizer(double bow_match_lowe_ratio, double proj_match_lowe_ratio, double robust_match_lowe_ratio,
                         unsigned int min_num_bow_matches, unsigned int min_num_valid_obs, bool use_fixed_seed)
    : min_num_bow_matches_(min_num_bow_matches), min_num_valid_obs_(min_num_valid_obs),
      bow_matcher_(static_cast<float>(bow_match_lowe_ratio), false),
      proj_matcher_(static_cast<float>(proj_match_lowe_ratio), false),
      robust_matcher_(static_cast<float>(robust_match_lowe_ratio), false), pose_optimizer_(4, 10),
      use_fixed_seed_(use_fixed_seed) {
    spdlog::debug("CONSTRUCT: module::relocalizer");
}

relocalizer::relocalizer(const YAML::Node& yaml_node)
    : relocalizer(util::yaml_read<double>(yaml_node, "bow_match_lowe_ratio", 0.75),
                  util::yaml_read<double>(yaml_node, "proj_match_lowe_ratio", 0.9),
                  util::yaml_read<double>(yaml_node, "robust_match_lowe_ratio", 0.8),
                  util::yaml_read<unsigned int>(yaml_node, "min_num_bow_matches", 20),
                  util::yaml_read<unsigned int>(yaml_node, "min_num_valid_obs", 50),
                  util::yaml_read<bool>(yaml_node, "use_fixed_seed", false)) {}

relocalizer::~relocalizer() {
    spdlog::debug("DESTRUCT: module::relocalizer");
}

bool relocalizer::relocalize(data::bow_database* bow_db, data::frame& curr_frm) {
    // No minimum score and nothing to reject: a lost frame has no known neighbours to derive a bar
    // from, so weak hits are left to the geometric stages. An empty answer returns before the
    // frame is touched.
    const auto candidates = bow_db->acquire_keyframes(curr_frm.bow_vector_, 0.0f, {});
    if (candidates.empty()) {
        return false;
    }
    return reloc_by_candidates(curr_frm, candidates, false);
}

bool relocalizer::reloc_by_candidates(data::frame& curr_frm,
                                      const std::vector<std::shared_ptr<data::keyframe>>& candidates,
                                      bool use_robust_matcher) {
    spdlog::debug("Start relocalization. Number of candidate keyframes is {}", candidates.size());
    for (const auto& candidate : candidates) {
        if (candidate->will_be_erased()) {
            spdlog::debug("keyframe will be erased. candidate keyframe id is {}", candidate->id_);
            continue;
        }
        // Candidates are tried in the order given, and the first success ends the search without
        // comparing it with the rest.
        if (reloc_by_candidate(curr_frm, candidate, use_robust_matcher)) {
            spdlog::info("relocalization succeeded (id={})", candidate->id_);
            return true;
        }
    }
    // The attempts may have written poses into the frame that did not hold up, so the pose is
    // marked invalid once all candidates have failed.
    curr_frm.pose_is_valid_ = false;
    return false;
}

bool relocalizer::reloc_by_candidate(data::frame& curr_frm, const std::shared_ptr<data::keyframe>& candidate,
                                     bool use_robust_matcher) {
    std::vector<unsigned int> inlier_indices;
    std::vector<std::shared_ptr<data::landmark>> matched_landmarks;
    if (!relocalize_by_pnp_solver(curr_frm, candidate, use_robust_matcher, inlier_indices, matched_landmarks)) {
        return false;
    }

    // Associations from tracking or from a previous candidate have to go first; otherwise they
    // would be optimised together with the PnP inliers.
    curr_frm.erase_landmarks();
    for (const auto idx : inlier_indices) {
        curr_frm.add_landmark(matched_landmarks.at(idx), idx);
    }

    std::vector<bool> outlier_flags;
    if (!optimize_pose(curr_frm, candidate, outlier_flags)) {
        return false;
    }

    landmarks_by_id already_found_landmarks;
    for (const auto idx : inlier_indices) {
        // Both vectors are indexed by keypoint. Landmarks rejected by the optimisation stay out of
        // the set, so the projection search may find them again at another keypoint.
        if (!outlier_flags.at(idx)) {
            already_found_landmarks.insert(matched_landmarks.at(idx));
        }
    }
    if (!refine_pose(curr_frm, candidate, already_found_landmarks)) {
        return false;
    }
    return refine_pose_by_local_map(curr_frm, candidate);
}

bool relocalizer::relocalize_by_pnp_solver(data::frame& curr_frm, const std::shared_ptr<data::keyframe>& candidate,
                                           bool use_robust_matcher, std::vector<unsigned int>& inlier_indices,
                                           std::vector<std::shared_ptr<data::landmark>>& matched_landmarks) const {
    // Either matcher fills matched_landmarks by keypoint index of the frame, which is what the
    // index lists below rely on.
    const unsigned int num_matches =
        use_robust_matcher
            ? robust_matcher_.match_frame_and_keyframe(curr_frm, candidate, matched_landmarks, false)
            : bow_matcher_.match_frame_and_keyframe(candidate, curr_frm, matched_landmarks);
    if (num_matches < min_num_bow_matches_) {
        spdlog::debug("Number of 2D-3D matches ({}) < threshold ({}). candidate keyframe id is {}", num_matches,
                      min_num_bow_matches_, candidate->id_);
        return false;
    }

    const auto valid_indices = extract_valid_indices(matched_landmarks);
    const auto pnp_solver = setup_pnp_solver(valid_indices, curr_frm.observation_.bearings_,
                                             curr_frm.observation_.undistorted_keypoints_, matched_landmarks,
                                             curr_frm.orb_params_->scale_factors_);
    pnp_solver->find_via_ransac(30, false);
    if (!pnp_solver->solution_found()) {
        spdlog::debug("solution is not valid. candidate keyframe id is {}", candidate->id_);
        return false;
    }

    // The solver's pose is the starting point of optimize_pose, which reads it from the frame.
    curr_frm.set_pose_cw(util::converter::to_eigen_pose(pnp_solver->get_solved_rot_cw(),
                                                        pnp_solver->get_solved_trans_cw()));
    // The mask refers to the packed list of valid matches; picking from valid_indices turns it
    // into keypoint indices of the frame.
    inlier_indices = util::pick_by_mask(valid_indices, pnp_solver->get_inlier_mask());
    return true;
}

bool relocalizer::optimize_pose(data::frame& curr_frm, const std::shared_ptr<data::keyframe>& candidate,
                                std::vector<bool>& outlier_flags) const {
    graph::SE3Quat optimized_pose;
    const unsigned int num_valid_obs = pose_optimizer_.optimize(curr_frm, optimized_pose, outlier_flags);
    // The pose is stored before the inlier check. After a failure it stays in the frame until the
    // next candidate replaces it or the pose is marked invalid.
    curr_frm.set_pose_cw(optimized_pose);

    // Integer division: 20 and 21 both give 10.
    const unsigned int min_num_inliers = min_num_bow_matches_ / 2;
    if (num_valid_obs < min_num_inliers) {
        spdlog::debug("Number of inliers ({}) < threshold ({}). candidate keyframe id is {}", num_valid_obs,
                      min_num_inliers, candidate->id_);
        return false;
    }
    erase_outliers(curr_frm, outlier_flags);
    return true;
}

// Two rounds of search and optimisation against the candidate. The first uses a wide margin of 10
// because the pose is still rough, the second a margin of 3 and a tighter descriptor limit around
// the improved pose.
bool relocalizer::refine_pose(data::frame& curr_frm, const std::shared_ptr<data::keyframe>& candidate,
                              const landmarks_by_id& already_found_landmarks) const {
    const unsigned int num_first_matches =
        proj_matcher_.match_frame_and_keyframe(curr_frm, candidate, already_found_landmarks, 10, 100);
    // Landmarks already found and new matches count together: 30 found and 20 new reach the
    // default of 50.
    const unsigned int num_first_total = static_cast<unsigned int>(already_found_landmarks.size()) + num_first_matches;
    if (num_first_total < min_num_valid_obs_) {
        spdlog::debug("Number of inliers ({}) < threshold ({}). candidate keyframe id is {}", num_first_total,
                      min_num_valid_obs_, candidate->id_);
        return false;
    }

    graph::SE3Quat optimized_pose;
    std::vector<bool> outlier_flags;
    const unsigned int num_first_valid_obs = pose_optimizer_.optimize(curr_frm, optimized_pose, outlier_flags);
    // The new pose has to be in the frame before the second search, which projects the candidate's
    // landmarks with it.
    curr_frm.set_pose_cw(optimized_pose);

    landmarks_by_id found_landmarks;
    // Collects the associations afresh, since the first search has added some. Those flagged by
    // the first optimisation are still attached, so they are in the set and take part in the
    // second optimisation.
    for (unsigned int idx = 0; idx < curr_frm.observation_.num_keypoints_; ++idx) {
        if (const auto lm = curr_frm.get_landmark(idx)) {
            found_landmarks.insert(lm);
        }
    }
    const unsigned int num_second_matches =
        proj_matcher_.match_frame_and_keyframe(curr_frm, candidate, found_landmarks, 3, 64);
    // Counts the inliers of the first optimisation, not all associations: 42 inliers and 8 new
    // matches make 50.
    const unsigned int num_second_total = num_second_matches + num_first_valid_obs;
    if (num_second_total < min_num_valid_obs_) {
        spdlog::debug("Number of observations ({}) < threshold ({}). candidate keyframe id is {}", num_second_total,
                      min_num_valid_obs_, candidate->id_);
        return false;
    }

    const unsigned int num_second_valid_obs = pose_optimizer_.optimize(curr_frm, optimized_pose, outlier_flags);
    curr_frm.set_pose_cw(optimized_pose);
    if (num_second_valid_obs < min_num_valid_obs_) {
        spdlog::debug("Number of observatoins ({}) < threshold ({}). candidate keyframe id is {}",
                      num_second_valid_obs, min_num_valid_obs_, candidate->id_);
        return false;
    }
    // Uses the flags of the second optimisation, which have replaced those of the first.
    erase_outliers(curr_frm, outlier_flags);
    return true;
}

// Extends the associations from the one candidate to the landmarks of the local map, in three
// passes of projection, matching and optimisation.
bool relocalizer::refine_pose_by_local_map(data::frame& curr_frm,
                                           const std::shared_ptr<data::keyframe>& candidate) const {
    local_map_updater updater(curr_frm, 10);
    if (!updater.acquire_local_map()) {
        return false;
    }
    const auto local_landmarks = updater.get_local_landmarks();

    // One margin per pass. The wide second search follows an optimisation over the first matches,
    // and the last pass narrows again.
    const float margins[] = {5.0f, 15.0f, 5.0f};
    for (unsigned int pass = 0; pass < 3; ++pass) {
        // Rebuilt in each pass, because the previous one has added matches and dropped outliers. A
        // dropped landmark thereby becomes available for matching again.
        std::unordered_set<unsigned int> associated_ids;
        for (const auto& lm : curr_frm.get_landmarks()) {
            if (lm && !lm->will_be_erased()) {
                associated_ids.insert(lm->id_);
            }
        }

        std::unordered_map<unsigned int, Eigen::Vector2d> lm_to_reproj;
        std::unordered_map<unsigned int, float> lm_to_x_right;
        std::unordered_map<unsigned int, int> lm_to_scale;
        for (const auto& lm : local_landmarks) {
            if (associated_ids.count(lm->id_) || lm->will_be_erased()) {
                continue;
            }
            Eigen::Vector2d reproj;
            float x_right = 0.0f;
            unsigned int pred_scale_level = 0;
            // Landmarks that fail the visibility test get no entry in the three maps, which are
            // keyed by landmark id and share the same keys.
            if (curr_frm.can_observe(lm, 0.5f, reproj, x_right, pred_scale_level)) {
                lm_to_reproj[lm->id_] = reproj;
                lm_to_x_right[lm->id_] = x_right;
                lm_to_scale[lm->id_] = static_cast<int>(pred_scale_level);
            }
        }
        // Without a landmark left to project, the candidate fails in whichever pass this happens.
        if (lm_to_reproj.empty()) {
            return false;
        }

        const match::projection projection_matcher(0.8f, true);
        projection_matcher.match_frame_and_landmarks(curr_frm, local_landmarks, lm_to_reproj, lm_to_x_right,
                                                     lm_to_scale, margins[pass]);

        graph::SE3Quat optimized_pose;
        std::vector<bool> outlier_flags;
        const unsigned int num_valid_obs = pose_optimizer_.optimize(curr_frm, optimized_pose, outlier_flags);
        // The next pass projects with this pose, so it must be stored before the loop goes round.
        curr_frm.set_pose_cw(optimized_pose);
        erase_outliers(curr_frm, outlier_flags);

        // Checked after the last pass alone. The limit is a fifth of what the candidate itself
        // tracks: 200 tracked landmarks ask for 40 valid observations, and 102 give 20.4, so 21
        // are needed.
        if (pass == 2 && num_valid_obs < 0.2 * static_cast<double>(candidate->get_num_tracked_landmarks(0))) {
            return false;
        }
    }
    return true;
}

std::vector<unsigned int> relocalizer::extract_valid_indices(
    const std::vector<std::shared_ptr<data::landmark>>& landmarks) const {
    std::vector<unsigned int> valid_indices;
    for (unsigned int idx = 0; idx < landmarks.size(); ++idx) {
        const auto& lm = landmarks[idx];
        // Null slots are keypoints without a match. Skipping them here allows the later steps to
        // dereference each picked landmark unchecked.
        if (lm && !lm->will_be_erased()) {
            valid_indices.push_back(idx);
        }
    }
    return valid_indices;
}

std::unique_ptr<solve::pnp_solver> relocalizer::setup_pnp_solver(
    const std::vector<unsigned int>& valid_indices, const camera::bearings_t& bearings,
    const std::vector<cv::KeyPoint>& keypoints, const std::vector<std::shared_ptr<data::landmark>>& landmarks,
    const std::vector<float>& scale_factors) const {
    // All arrays are picked with the same index list, so entry i of bearings, keypoints and points
    // describes one match, and the solver's inlier mask follows that order.
    const auto valid_bearings = util::pick_by_indices(bearings, valid_indices);
    const auto valid_keypoints = util::pick_by_indices(keypoints, valid_indices);
    const auto valid_landmarks = util::pick_by_indices(landmarks, valid_indices);
    eigen_alloc_vector<Eigen::Vector3d> valid_points;
    valid_points.reserve(valid_landmarks.size());
    for (const auto& lm : valid_landmarks) {
        valid_points.push_back(lm->get_pos_in_world());
    }
    // The solver itself asks for half the 2D-3D matches as inliers, and fixes its seed on request.
    return std::make_unique<solve::pnp_solver>(valid_bearings, valid_keypoints, valid_points, scale_factors,
                                               min_num_bow_matches_ / 2, use_fixed_seed_, 10);
}

} // namespace module
} // namespace vslam
