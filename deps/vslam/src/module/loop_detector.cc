/*
 * Decides whether the current keyframe shows a place mapped earlier, in two steps that run in
 * order. Detection queries the BoW database and compares the hits with the record left by the
 * previous query, so a place becomes a candidate once it has come back often enough. Validation
 * tests the candidates geometrically, from matches through a PnP pose to a Sim3, and gathers the
 * landmarks around the one that passes. Both steps work on the current keyframe, which has to be
 * set first, and on the shared candidate set.
 */
#include "module/loop_detector.h"

#include <algorithm>
#include <map>

#include <spdlog/spdlog.h>

#include "data/bow_database.h"
#include "data/bow_vocabulary_util.h"
#include "data/graph_node.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "match/bow_tree.h"
#include "match/projection.h"
#include "match/robust.h"
#include "module/setting.h"
#include "solve/pnp_solver.h"
#include "util/converter.h"
#include "util/pick.h"

namespace vslam {
namespace module {

// Two steps are off when their setting is 0, the value given here as default: the second matching
// pass (num_matches_thr_robust_matcher) and the widening of the candidates by their covisibilities
// (top_n_covisibilities_to_search).
loop_detector::loop_detector(data::bow_database* bow_db, bowvoc::Vocabulary* bow_vocab, const YAML::Node& yaml_node,
                             bool fix_scale)
    : bow_db_(bow_db), bow_vocab_(bow_vocab), transform_optimizer_(fix_scale, 10), pose_optimizer_(4, 10),
      enabled_(read_setting<bool>(yaml_node, "enabled", true)), fix_scale_(fix_scale),
      num_final_matches_threshold_(read_setting<unsigned int>(yaml_node, "num_final_matches_threshold", 40)),
      min_continuity_(read_setting<unsigned int>(yaml_node, "min_continuity", 3)),
      reject_by_graph_distance_(read_setting<bool>(yaml_node, "reject_by_graph_distance", false)),
      min_distance_on_graph_(read_setting<unsigned int>(yaml_node, "min_distance_on_graph", 50)),
      num_matches_thr_(read_setting<unsigned int>(yaml_node, "num_matches_thr", 20)),
      num_matches_thr_robust_matcher_(read_setting<unsigned int>(yaml_node, "num_matches_thr_robust_matcher", 0)),
      num_optimized_inliers_thr_(read_setting<unsigned int>(yaml_node, "num_optimized_inliers_thr", 20)),
      top_n_covisibilities_to_search_(read_setting<unsigned int>(yaml_node, "top_n_covisibilities_to_search", 0)),
      Sim3_world_to_current_mat_(Eigen::Matrix4d::Identity()),
      use_fixed_seed_(read_setting<bool>(yaml_node, "use_fixed_seed", false)) {
    spdlog::debug("CONSTRUCT: loop_detector");
}

loop_detector::~loop_detector() {
    spdlog::debug("DESTRUCT: loop_detector");
}

bool loop_detector::detect_loop_candidates() {
    const bool found = detect_loop_candidates_impl();
    // The keyframe joins the database after the query, so the query cannot meet the keyframe
    // itself. The add also runs when detection was skipped, which keeps keyframes made shortly
    // after a correction available to later queries.
    bow_db_->add_keyframe(current_keyframe_);
    return found;
}

bool loop_detector::detect_loop_candidates_impl() {
    // Detection rests for ten keyframe ids after a correction: with the last one at id 100,
    // keyframe 109 is skipped and 110 is the first to be tested. The initial id of 0 skips
    // keyframes 0 to 9 in the same way.
    if (!enabled_ || current_keyframe_->id_ < loop_correct_keyframe_id_ + 10) {
        return false;
    }
    // The bar adapts to the scene: the score of the least similar covisible keyframe is what the
    // query gets as its minimum.
    const float min_score = compute_min_score_in_covisibilities(current_keyframe_);
    const auto rejected = keyframes_to_reject();
    const auto candidates = bow_db_->acquire_keyframes(current_keyframe_->bow_vector_, min_score, rejected);
    if (candidates.empty()) {
        // A query without hits breaks the run of consecutive detections, so the places seen so far
        // have to start counting from 0 again.
        continuity_record_.clear();
        return false;
    }
    auto record = find_continuously_detected_keyframe_sets(continuity_record_, candidates);
    loop_candidates_.clear();
    for (const auto& entry : record) {
        // A first sighting has continuity 0, so the default of 3 needs four detections in a row:
        // 0, 1, 2, 3.
        if (min_continuity_ <= entry.continuity) {
            loop_candidates_.insert(entry.lead_keyframe);
        }
    }
    // The new record replaces the old one as a whole. A place that was not hit this time is absent
    // from it and loses its count.
    continuity_record_ = std::move(record);
    if (0 < top_n_covisibilities_to_search_) {
        // The loop runs over a copy because it inserts into loop_candidates_. Walking the set
        // itself would also visit some of the keyframes just added and widen the search by
        // neighbours of neighbours.
        const candidate_set leads = loop_candidates_;
        for (const auto& lead : leads) {
            for (const auto& covis : lead->graph_node_->get_top_n_covisibilities(top_n_covisibilities_to_search_)) {
                // The neighbours did not come through the query, so the rejected set has to be
                // applied to them here.
                if (!rejected.count(covis)) {
                    loop_candidates_.insert(covis);
                }
            }
        }
    }
    return !loop_candidates_.empty();
}

keyframes_by_id loop_detector::keyframes_to_reject() const {
    keyframes_by_id rejected;
    // The simple mode rejects the keyframes directly connected to the current one, plus the
    // current one itself. They share its view, so a match with them says nothing about a loop.
    if (!reject_by_graph_distance_) {
        rejected = current_keyframe_->graph_node_->get_connected_keyframes();
        rejected.insert(current_keyframe_);
        return rejected;
    }
    // Depth first along spanning-tree and loop edges; a keyframe keeps the distance at which it
    // was first reached.
    std::vector<std::pair<std::shared_ptr<data::keyframe>, int>> stack;
    rejected.insert(current_keyframe_);
    stack.emplace_back(current_keyframe_, 0);
    const int bound = static_cast<int>(min_distance_on_graph_);
    while (!stack.empty()) {
        const auto [keyfrm, distance] = stack.back();
        stack.pop_back();
        // A keyframe at distance d passes the search on only if d + 1 is below the bound. With a
        // bound of 3, keyframes reached at distances 1 and 2 are rejected, and those at 2 are not
        // expanded. A bound of 0 or 1 rejects just the current keyframe.
        if (!(distance + 1 < bound)) {
            continue;
        }
        std::vector<std::shared_ptr<data::keyframe>> next;
        if (auto parent = keyfrm->graph_node_->get_spanning_parent()) {
            next.push_back(parent);
        }
        for (const auto& k : keyfrm->graph_node_->get_loop_edges()) {
            next.push_back(k);
        }
        for (const auto& k : keyfrm->graph_node_->get_spanning_children()) {
            next.push_back(k);
        }
        for (const auto& k : next) {
            // Insertion doubles as the visited test. Loop edges close cycles in the graph, and
            // without this test the walk would go round them and push the same keyframes again.
            if (rejected.insert(k).second) {
                stack.emplace_back(k, distance + 1);
            }
        }
    }
    return rejected;
}

float loop_detector::compute_min_score_in_covisibilities(const std::shared_ptr<data::keyframe>& keyfrm) const {
    // Starts from 1.0, which is also the result when there is no covisible keyframe left to
    // compare with. Scores of 0.30 and 0.12 give 0.12.
    float min_score = 1.0f;
    for (const auto& covis : keyfrm->graph_node_->get_covisibilities()) {
        if (covis->will_be_erased()) {
            continue;
        }
        min_score = std::min(min_score, data::bow_vocabulary_util::score(bow_vocab_, keyfrm->bow_vector_,
                                                                         covis->bow_vector_));
    }
    return min_score;
}

std::list<keyframe_set> loop_detector::find_continuously_detected_keyframe_sets(
    const std::list<keyframe_set>& prev_record, const std::vector<std::shared_ptr<data::keyframe>>& candidates) const {
    // One flag per keyframe set of the previous record, telling whether a candidate has already
    // continued it. The key is the content of the set, so previous entries with equal sets share a
    // flag.
    std::map<keyframes_by_id, bool> matched;
    for (const auto& entry : prev_record) {
        matched.emplace(entry.keyframes, false);
    }
    std::list<keyframe_set> record;
    for (const auto& candidate : candidates) {
        // Places are compared by neighbourhood and not by single keyframe, since successive
        // queries may hit different keyframes of the same place. One shared keyframe is enough for
        // an overlap.
        const auto expanded = candidate->graph_node_->get_connected_keyframes();
        bool continued = false;
        for (const auto& entry : prev_record) {
            bool& flag = matched[entry.keyframes];
            if (flag) {
                continue;
            }
            const bool overlaps = std::any_of(entry.keyframes.begin(), entry.keyframes.end(),
                                              [&expanded](const auto& k) { return expanded.count(k) > 0; });
            if (!overlaps) {
                continue;
            }
            // Example: a previous entry with continuity 2 overlaps candidates X and Y, in that
            // order. X gets a new entry with continuity 3 and sets the flag; Y then skips the
            // entry and, if nothing else overlaps, starts at 0. A candidate overlapping several
            // unflagged entries adds one new entry for each.
            record.push_back({expanded, candidate, entry.continuity + 1});
            flag = true;
            continued = true;
        }
        if (!continued) {
            record.push_back({expanded, candidate, 0});
        }
    }
    return record;
}

bool loop_detector::validate_candidates() {
    // The candidates are held against culling before the geometric test starts, because the test
    // reads their landmarks, poses and graph neighbours over many steps.
    for (const auto& candidate : loop_candidates_) {
        candidate->set_not_to_be_erased();
    }
    const bool validated = validate_candidates_impl();
    for (const auto& candidate : loop_candidates_) {
        // The hold is released on all candidates after a failure, and on all but the selected one
        // after a success. The order of the test matters: selected_candidate_ may still be null
        // when nothing was validated, and it is not dereferenced then.
        if (!validated || candidate->id_ != selected_candidate_->id_) {
            candidate->set_to_be_erased();
        }
    }
    return validated;
}

bool loop_detector::validate_candidates_impl() {
    const bool found = select_loop_candidate_via_Sim3(loop_candidates_, selected_candidate_, Sim3_world_to_current_,
                                                      matched_landmarks_in_candidate_);
    // Runs before the check of found. The selection writes the Sim3 only on success, so after a
    // failure the matrix is computed from the earlier value.
    Sim3_world_to_current_mat_ = util::converter::to_eigen_mat(Sim3_world_to_current_);
    if (!found) {
        return false;
    }
    spdlog::debug("detect loop candidate via Sim3 estimation: keyframe {} - keyframe {}", selected_candidate_->id_,
                  current_keyframe_->id_);

    landmarks_near_candidate_.clear();
    landmarks_by_id met;
    // The neighbour list is taken by value, so the candidate can be appended without touching the
    // graph.
    auto near_keyfrms = selected_candidate_->graph_node_->get_covisibilities();
    near_keyfrms.push_back(selected_candidate_);
    for (const auto& keyfrm : near_keyfrms) {
        for (const auto& lm : keyfrm->get_landmarks()) {
            // Neighbouring keyframes observe many landmarks in common; met lets each one into the
            // list once. Empty keypoint slots and landmarks about to be erased are passed over.
            if (!lm || lm->will_be_erased() || !met.insert(lm).second) {
                continue;
            }
            landmarks_near_candidate_.push_back(lm);
        }
    }

    const match::projection projection_matcher(0.75, true);
    projection_matcher.match_by_Sim3_transform(current_keyframe_, Sim3_world_to_current_mat_, landmarks_near_candidate_,
                                               matched_landmarks_in_candidate_, 10.0f);
    // Counts the filled slots after the projection search, which takes in the matches handed over
    // by the selection too. Failing the threshold rejects the loop although a candidate had been
    // selected, and the caller then releases that candidate as well.
    const auto num_final_matches = static_cast<unsigned int>(
        std::count_if(matched_landmarks_in_candidate_.begin(), matched_landmarks_in_candidate_.end(),
                      [](const std::shared_ptr<data::landmark>& lm) { return static_cast<bool>(lm); }));
    spdlog::debug("acquired {} matches after projection-match", num_final_matches);
    if (num_final_matches < num_final_matches_threshold_) {
        spdlog::debug("destruct loop candidate because enough matches not acquired (< {})",
                      num_final_matches_threshold_);
        return false;
    }
    return true;
}

namespace {

// The keypoints whose matched landmark is still in the map, ascending.
std::vector<unsigned int> valid_match_indices(const std::vector<std::shared_ptr<data::landmark>>& matched_lms) {
    // The result maps positions in the packed arrays given to the PnP solver back to keypoint
    // indices, so its order has to be kept.
    std::vector<unsigned int> indices;
    for (unsigned int idx = 0; idx < matched_lms.size(); ++idx) {
        if (matched_lms[idx] && !matched_lms[idx]->will_be_erased()) {
            indices.push_back(idx);
        }
    }
    return indices;
}

// Clears slots but keeps the length, so indices go on meaning keypoints. Both vectors need at
// least num_keypts entries; at() throws otherwise.
void erase_flagged(std::vector<std::shared_ptr<data::landmark>>& matched_lms, const std::vector<bool>& outlier_flags,
                   unsigned int num_keypts) {
    for (unsigned int idx = 0; idx < num_keypts; ++idx) {
        if (outlier_flags.at(idx)) {
            matched_lms.at(idx) = nullptr;
        }
    }
}

} // namespace

// Each candidate goes through a chain of tests ordered from cheap matching to costly optimisation,
// and a failure mostly moves on to the next one. selected and Sim3_world_to_curr are written on
// success alone, while matched_lms serves as working storage and holds leftovers after a failure.
bool loop_detector::select_loop_candidate_via_Sim3(const candidate_set& candidates,
                                                   std::shared_ptr<data::keyframe>& selected,
                                                   graph::Sim3& Sim3_world_to_curr,
                                                   std::vector<std::shared_ptr<data::landmark>>& matched_lms) const {
    const match::bow_tree bow_matcher(0.75, false);
    const match::robust robust_matcher(0.75, false);
    const match::projection projection_matcher(0.75, false);

    const auto& curr = current_keyframe_;
    const auto& curr_obs = curr->observation_;
    const unsigned int num_keypts = curr_obs.num_keypoints_;

    for (const auto& candidate : candidates) {
        if (candidate->will_be_erased()) {
            continue;
        }

        // Drops what the previous candidate left behind.
        matched_lms.clear();
        const unsigned int num_matches = bow_matcher.match_keyframes(curr, candidate, matched_lms);
        if (num_matches < num_matches_thr_) {
            continue;
        }
        spdlog::debug("Checking if the loop candidate is appropriate: keyframe {} - keyframe {} (num_matches: {})",
                      candidate->id_, curr->id_, num_matches);

        if (0 < num_matches_thr_robust_matcher_) {
            const unsigned int num_robust = robust_matcher.match_keyframes(curr, candidate, matched_lms, false, false);
            spdlog::debug("num_matches_brute_force: {}", num_robust);
            if (num_robust < num_matches_thr_robust_matcher_) {
                continue;
            }
        }

        const auto valid_indices = valid_match_indices(matched_lms);
        // bearings, keypts and pos_ws are parallel arrays: entry i of each belongs to keypoint
        // valid_indices[i].
        const auto bearings = util::pick_by_indices(curr_obs.bearings_, valid_indices);
        const auto keypts = util::pick_by_indices(curr_obs.undistorted_keypoints_, valid_indices);
        eigen_alloc_vector<Eigen::Vector3d> pos_ws;
        pos_ws.reserve(valid_indices.size());
        for (const auto idx : valid_indices) {
            pos_ws.push_back(matched_lms.at(idx)->get_pos_in_world());
        }

        solve::pnp_solver pnp(bearings, keypts, pos_ws, curr->orb_params_->scale_factors_, 10, use_fixed_seed_, 10);
        pnp.find_via_ransac(30, false);
        if (!pnp.solution_found()) {
            spdlog::debug("solution is not valid.");
            continue;
        }

        // Turns the solver's mask over the packed arrays back into keypoint indices. With valid
        // indices 3, 7, 9 and a mask of 1, 0, 1 the inliers are keypoints 3 and 9.
        const auto inlier_indices = util::pick_by_mask(valid_indices, pnp.get_inlier_mask());
        // Rebuilt with one slot per keypoint, null where there is no inlier. The later at(idx)
        // calls over all keypoints depend on this length.
        std::vector<std::shared_ptr<data::landmark>> inlier_lms(num_keypts);
        for (const auto idx : inlier_indices) {
            inlier_lms.at(idx) = matched_lms.at(idx);
        }
        matched_lms = std::move(inlier_lms);

        // matched_lms is captured by reference, so each call optimises over the matches as they
        // stand at that moment, including those the projection searches have added.
        const auto refine_pose = [&](const Eigen::Matrix4d& start, graph::SE3Quat& pose, std::vector<bool>& outliers) {
            return pose_optimizer_.optimize(start, curr_obs, curr->orb_params_, curr->camera_, matched_lms, pose,
                                            outliers);
        };
        // The candidate's landmarks not yet found, projected into the current keyframe.
        const auto match_by_projection = [&](const graph::SE3Quat& pose,
                                              const landmarks_by_id& found, float margin,
                                              unsigned int hamm_dist_thr) {
            return projection_matcher.match_frame_and_keyframe(util::converter::to_eigen_mat(pose), curr->camera_,
                                                               curr_obs, curr->orb_params_, matched_lms, candidate,
                                                               found, margin, hamm_dist_thr);
        };

        // Stage 1: the PnP pose refined over its inliers.
        graph::SE3Quat pose1;
        std::vector<bool> outliers1;
        const unsigned int num_inliers1 = refine_pose(
            util::converter::to_eigen_pose(pnp.get_solved_rot_cw(), pnp.get_solved_trans_cw()), pose1, outliers1);
        if (num_inliers1 < 10) {
            spdlog::debug("1. Number of inliers ({}) < threshold ({})", num_inliers1, 10);
            continue;
        }
        erase_flagged(matched_lms, outliers1, num_keypts);
        landmarks_by_id found1;
        for (const auto idx : inlier_indices) {
            // Flagged slots have just been set to null in matched_lms, so skipping them also keeps
            // null pointers out of the set.
            if (!outliers1.at(idx)) {
                found1.insert(matched_lms.at(idx));
            }
        }

        // Stage 2: more of the candidate's landmarks by projection, then the pose again.
        const unsigned int num_new2 = match_by_projection(pose1, found1, 10.0f, 100);
        // Landmarks kept from stage 1 plus the new ones: 12 kept and 13 new make 25, which just
        // passes.
        const auto num_total2 = static_cast<unsigned int>(found1.size()) + num_new2;
        if (num_total2 < 25) {
            spdlog::debug("2. Number of matches ({}) < threshold ({})", num_total2, 25);
            continue;
        }
        graph::SE3Quat pose2;
        std::vector<bool> outliers2;
        const unsigned int num_inliers2 = refine_pose(util::converter::to_eigen_mat(pose1), pose2, outliers2);
        if (num_inliers2 < 25) {
            spdlog::debug("2. Number of inliers ({}) < threshold ({})", num_inliers2, 25);
            continue;
        }

        // Stage 3: a narrow projection search; failing here ends the validation.
        landmarks_by_id found3;
        // Stage 2 does not clear its outliers, so they are in this set too and enter the next
        // refinement again. The total below counts the stage 2 inliers instead of the size of this
        // set.
        for (unsigned int idx = 0; idx < num_keypts; ++idx) {
            if (matched_lms.at(idx)) {
                found3.insert(matched_lms[idx]);
            }
        }
        const unsigned int num_new3 = match_by_projection(pose2, found3, 3.0f, 64);
        const unsigned int num_total3 = num_new3 + num_inliers2;
        if (num_total3 < 40) {
            spdlog::debug("3. Number of matches ({}) < threshold ({})", num_total3, 40);
            return false;
        }
        graph::SE3Quat pose3;
        std::vector<bool> outliers3;
        const unsigned int num_inliers3 = refine_pose(util::converter::to_eigen_mat(pose2), pose3, outliers3);
        if (num_inliers3 < 40) {
            spdlog::debug("3. Number of inliers ({}) < threshold ({})", num_inliers3, 40);
            return false;
        }
        // The outliers are cleared before the scale is measured, since a wrong match would
        // contribute a wrong distance ratio.
        erase_flagged(matched_lms, outliers3, num_keypts);

        // Scale: the distances of landmarks both sides see in nearly the same direction.
        const Eigen::Matrix4d pose_cw3 = util::converter::to_eigen_mat(pose3);
        const Eigen::Matrix3d rot_cw_curr = curr->get_rot_cw();
        const Eigen::Vector3d trans_cw_curr = curr->get_trans_cw();
        const auto curr_lms = curr->get_landmarks();
        std::vector<float> scales;
        for (unsigned int idx = 0; idx < curr_lms.size(); ++idx) {
            const auto& lm_cand = matched_lms.at(idx);
            const auto& lm_curr = curr_lms.at(idx);
            // A ratio needs two landmarks on the same keypoint: the matched one from the
            // candidate's side and the one the current keyframe already had.
            if (!lm_cand || !lm_curr || lm_cand->will_be_erased() || lm_curr->will_be_erased()) {
                continue;
            }
            const float ratio = scale_ratio_if_aligned(pose_cw3, lm_cand->get_pos_in_world(), rot_cw_curr,
                                                       trans_cw_curr, lm_curr->get_pos_in_world());
            // 0 is the answer for a pair that is not aligned, so it must not enter the median.
            if (0.0f < ratio) {
                scales.push_back(ratio);
            }
        }
        // Without a single ratio there is no scale to start from; the search goes on with the next
        // candidate, and median_scale is never called on an empty list.
        if (scales.empty()) {
            spdlog::debug("not enough scale references {}", scales.size());
            continue;
        }

        const Eigen::Matrix3d rot_cw_cand = candidate->get_rot_cw();
        const Eigen::Vector3d trans_cw_cand = candidate->get_trans_cw();
        // Relative pose from the candidate's camera to the current one, by undoing the candidate's
        // pose and applying pose3. With both rotations the identity and translations of (5, 0, 0)
        // for pose3 and (2, 0, 0) for the candidate, trans_12 is (3, 0, 0).
        const Eigen::Matrix3d rot_12 = pose_cw3.block<3, 3>(0, 0) * rot_cw_cand.transpose();
        const Eigen::Vector3d trans_12 = pose_cw3.block<3, 1>(0, 3) - rot_12 * trans_cw_cand;
        const float scale = median_scale(scales);

        // The search between the two keyframes uses the measured scale and relative pose, and
        // comes before the optimisation so that its matches can take part.
        projection_matcher.match_keyframes_mutually(curr, candidate, matched_lms, scale, rot_12, trans_12, 7.5f);

        graph::Sim3 Sim3_12(rot_12, trans_12, static_cast<double>(scale));
        const unsigned int num_optimized = transform_optimizer_.optimize(curr, candidate, matched_lms, Sim3_12, 10.0f);
        if (num_optimized < num_optimized_inliers_thr_) {
            continue;
        }
        spdlog::debug("found loop candidate via nonlinear Sim3 optimization: keyframe {} - keyframe {} "
                      "(num_optimized_inliers: {})",
                      candidate->id_, curr->id_, num_optimized);
        selected = candidate;
        // The right factor applies first: world to candidate camera at scale 1, then candidate
        // camera to current camera with the scale of the loop.
        Sim3_world_to_curr = Sim3_12 * graph::Sim3(rot_cw_cand, trans_cw_cand, 1.0);
        return true;
    }
    return false;
}

float scale_ratio_if_aligned(const Eigen::Matrix4d& pose_cw_cand, const Eigen::Vector3d& pos_w_cand,
                             const Eigen::Matrix3d& rot_cw_curr, const Eigen::Vector3d& trans_cw_curr,
                             const Eigen::Vector3d& pos_w_curr) {
    const Eigen::Vector3d p1 = pose_cw_cand.block<3, 3>(0, 0) * pos_w_cand + pose_cw_cand.block<3, 1>(0, 3);
    const Eigen::Vector3d p2 = rot_cw_curr * pos_w_curr + trans_cw_curr;
    const float d1 = static_cast<float>(p1.norm());
    const float d2 = static_cast<float>(p2.norm());
    const float cos = static_cast<float>(p1.dot(p2) / static_cast<double>(d1 * d2));
    // Written as a negated comparison so that NaN is refused too. A point at the camera centre has
    // norm 0 and makes the cosine 0 / 0; the function then returns 0 and never divides by a zero
    // d1. For an aligned pair with d1 = 2 and d2 = 3 the result is 1.5.
    if (!(0.9999619f < cos)) {
        return 0.0f;
    }
    return d2 / d1;
}

float median_scale(std::vector<float> scales) {
    // Works on its own copy, so the caller's order survives. The ratios 3.0, 0.9, 1.2, 1.1 sort to
    // 0.9, 1.1, 1.2, 3.0 and index (4 - 1) / 2 = 1 gives 1.1; the stray 3.0 does not pull the
    // result as it would a mean.
    std::sort(scales.begin(), scales.end());
    return scales.at((scales.size() - 1) / 2);
}

} // namespace module
} // namespace vslam
