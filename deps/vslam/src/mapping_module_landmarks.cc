// New landmarks by triangulation with the covisible keyframes, and the fusion of landmarks
// the new keyframe and its neighbours hold twice.
#include <mutex>
#include <unordered_set>

#include "data/graph_node.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "data/map_database.h"
#include "mapping_module.h"
#include "match/fuse.h"
#include "match/robust.h"
#include "module/local_map_cleaner.h"
#include "module/two_view_triangulator.h"
#include "solve/essential_solver.h"

namespace vslam {

namespace {

using landmark_map_t = landmark_map<std::shared_ptr<data::landmark>>;
using new_connections_t = std::unordered_map<unsigned int, std::shared_ptr<data::landmark>>;

// Merges each duplicate pair into the landmark with more observations (the candidate on a tie)
// and links the unmapped keypoints, following chains of earlier merges.
void apply_duplication(const std::shared_ptr<data::keyframe>& keyfrm, const landmark_map_t& duplicated_lms,
                       const new_connections_t& new_connections, data::map_database* map_db,
                       landmark_map_t& replaced_lms) {
    // Observation counts are read anew for each pair, so the choice of survivor reflects the state
    // at that moment.
    for (const auto& candidate_held : duplicated_lms) {
        const auto& candidate = candidate_held.first;
        const auto& held = candidate_held.second;
        // Equal ids mean both sides are already one landmark. Recording it as its own replacement
        // would make the chain loop below run forever.
        if (candidate->id_ == held->id_) {
            continue;
        }
        // With 5 observations on the candidate and 3 on the held landmark the candidate survives;
        // with 5 against 6 the held one does.
        const bool candidate_survives = held->num_observations() <= candidate->num_observations();
        const auto& survivor = candidate_survives ? candidate : held;
        const auto& loser = candidate_survives ? held : candidate;
        // The record outlives this call: the caller passes the same map for each target keyframe,
        // so a merge made for one redirects links made for the next.
        replaced_lms[loser] = survivor;
        loser->replace(survivor, map_db);
        survivor->refresh_descriptor_and_prediction();
    }
    for (const auto& idx_lm : new_connections) {
        auto lm = idx_lm.second;
        // If A was merged into B and B later into C, a link meant for A walks A, B, C and stops at
        // C, which has no entry. Without the walk the keypoint would be tied to a landmark already
        // replaced.
        for (auto found = replaced_lms.find(lm); found != replaced_lms.end(); found = replaced_lms.find(lm)) {
            lm = found->second;
        }
        // The connection comes first so that the normal, scale range and descriptor computed next
        // take in the new observation.
        lm->connect_to_keyframe(keyfrm, idx_lm.first);
        lm->update_mean_normal_and_obs_scale_variance();
        lm->compute_descriptor();
    }
}

} // namespace

void mapping_module::create_new_landmarks(std::atomic<bool>& abort_create) {
    const auto cur_covisibilities =
        cur_keyfrm_->graph_node_->get_top_n_covisibilities(num_covisibilities_for_landmark_generation_);
    const match::robust robust_matcher(0.0, false);
    const Eigen::Vector3d cur_cam_center = cur_keyfrm_->get_trans_wc();
    for (unsigned int i = 0; i < cur_covisibilities.size(); ++i) {
        // The abort flag counts only from the third neighbour (i = 2), so the first two are
        // processed even if it was set before the call.
        if (1 < i && abort_create) {
            return;
        }
        // Runs before the baseline test, so the hook also sees neighbours that are then passed
        // over.
        if (neighbour_hook_) {
            neighbour_hook_(i);
        }
        const auto& ngh_keyfrm = cur_covisibilities.at(i);
        // Camera centres too close together give nearly parallel rays and a poor depth. In ratio
        // mode the limit scales with the scene: a ratio of 0.02 and a median depth of 5 skip
        // neighbours nearer than 0.1.
        const double baseline_dist = (ngh_keyfrm->get_trans_wc() - cur_cam_center).norm();
        if (use_baseline_dist_thr_ratio_) {
            const double ngh_median_depth = ngh_keyfrm->compute_median_depth(true);
            if (baseline_dist < baseline_dist_thr_ratio_ * ngh_median_depth) {
                continue;
            }
        }
        else if (baseline_dist < baseline_dist_thr_) {
            continue;
        }
        const Eigen::Matrix3d E_ngh_to_cur =
            solve::essential_solver::create_E_21(ngh_keyfrm->get_rot_cw(), ngh_keyfrm->get_trans_cw(),
                                                 cur_keyfrm_->get_rot_cw(), cur_keyfrm_->get_trans_cw());
        std::vector<std::pair<unsigned int, unsigned int>> matches;
        // Each match holds the current keyframe's index first and the neighbour's second; the
        // triangulation call must pass the keyframes in that same order.
        robust_matcher.match_for_triangulation(cur_keyfrm_, ngh_keyfrm, E_ngh_to_cur, matches);
        triangulate_with_two_keyframes(cur_keyfrm_, ngh_keyfrm, matches);
    }
}

void mapping_module::triangulate_with_two_keyframes(
    const std::shared_ptr<data::keyframe>& keyfrm_1, const std::shared_ptr<data::keyframe>& keyfrm_2,
    const std::vector<std::pair<unsigned int, unsigned int>>& matches) {
    // Held for the whole batch of one neighbour and released between neighbours. The mutex is not
    // recursive, so a caller must not already hold it.
    std::lock_guard<std::mutex> lock(data::map_database::mtx_database_);
    const module::two_view_triangulator triangulator(keyfrm_1, keyfrm_2, 1.0f);
    for (const auto& match : matches) {
        Eigen::Vector3d pos_w;
        // pos_w is uninitialised until this succeeds; a failed match also uses up no landmark id.
        if (!triangulator.triangulate(match.first, match.second, pos_w)) {
            continue;
        }
        auto lm = std::make_shared<data::landmark>(map_db_->landmark_next_id_++, pos_w, keyfrm_1);
        // Both observations are attached before the descriptor and normal are derived from them,
        // and the landmark enters the map only once it is complete.
        lm->connect_to_keyframe(keyfrm_1, match.first);
        lm->connect_to_keyframe(keyfrm_2, match.second);
        lm->compute_descriptor();
        lm->update_mean_normal_and_obs_scale_variance();
        map_db_->add_landmark(lm);
        local_map_cleaner_->add_fresh_landmark(lm);
    }
}

// Works in two directions: the current keyframe's landmarks are sought in each target, then the
// targets' landmarks in the current keyframe. The current keyframe must be set beforehand.
void mapping_module::fuse_landmark_duplication(const std::vector<std::shared_ptr<data::keyframe>>& fuse_tgt_keyfrms,
                                               replaced_landmarks_t& replaced_lms) {
    const match::fuse fuse_matcher(0.6f);
    // Taken once before the loop, so it may still list landmarks merged away for an earlier
    // target.
    const auto cur_landmarks = cur_keyfrm_->get_landmarks();
    for (const auto& fuse_tgt_keyfrm : fuse_tgt_keyfrms) {
        landmark_map_t duplicated_lms;
        new_connections_t new_connections;
        fuse_matcher.detect_duplication(fuse_tgt_keyfrm, fuse_tgt_keyfrm->get_rot_cw(), fuse_tgt_keyfrm->get_trans_cw(),
                                        cur_landmarks, 3.0f, duplicated_lms, new_connections, true);
        apply_duplication(fuse_tgt_keyfrm, duplicated_lms, new_connections, map_db_, replaced_lms);
    }

    // Gathered after the first pass, so it starts from the targets' landmarks as those merges left
    // them; empty slots and landmarks due for erasure are left out.
    landmarks_by_id candidate_lms;
    for (const auto& fuse_tgt_keyfrm : fuse_tgt_keyfrms) {
        for (const auto& lm : fuse_tgt_keyfrm->get_landmarks()) {
            if (lm && !lm->will_be_erased()) {
                candidate_lms.insert(lm);
            }
        }
    }
    landmark_map_t duplicated_lms;
    new_connections_t new_connections;
    fuse_matcher.detect_duplication(cur_keyfrm_, cur_keyfrm_->get_rot_cw(), cur_keyfrm_->get_trans_cw(),
                                    candidate_lms, 3.0f, duplicated_lms, new_connections, true);
    apply_duplication(cur_keyfrm_, duplicated_lms, new_connections, map_db_, replaced_lms);
}

} // namespace vslam
