// Closing a validated loop: the current keyframe's neighbourhood moved onto the loop's pose,
// duplicated landmarks merged, the essential graph optimised, loop edges added and the loop
// bundle adjustment started.
#include <chrono>
#include <thread>

#include <spdlog/spdlog.h>

#include "data/graph_node.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "data/map_database.h"
#include "global_optimization_module.h"
#include "mapping_module.h"
#include "match/fuse.h"
#include "module/loop_bundle_adjuster.h"
#include "module/loop_detector.h"
#include "tracking_module.h"
#include "util/converter.h"

namespace vslam {

namespace {

using landmark_map_t = landmark_map<std::shared_ptr<data::landmark>>;

// Wraps a rigid 4x4 pose as a similarity of scale 1, so it can be composed with the loop's scaled
// one.
graph::Sim3 rigid_Sim3(const Eigen::Matrix4d& pose) {
    return graph::Sim3(Eigen::Matrix3d(pose.block<3, 3>(0, 0)), Eigen::Vector3d(pose.block<3, 1>(0, 3)), 1.0);
}

} // namespace

// Works on cur_keyfrm_ and the candidate chosen by loop_detector_, so a successful validation must
// come first. The caller must not hold the map mutex, which is locked here and again in
// replace_duplicated_landmarks. The neighbourhood is moved first, then duplicates are merged, then
// the graph is optimised to spread the correction.
void global_optimization_module::correct_loop() {
    const auto cand_keyfrm = loop_detector_->get_selected_candidate_keyframe();
    spdlog::info("detect loop: keyframe {} - keyframe {}", cand_keyfrm->id_, cur_keyfrm_->id_);
    if (cand_keyfrm->graph_node_->get_spanning_root() != cur_keyfrm_->graph_node_->get_spanning_root()) {
        spdlog::warn("The feature to merge two spanning trees has not yet been implemented.");
        return;
    }

    if (thread_for_loop_BA_ || loop_bundle_adjuster_->is_running()) {
        loop_bundle_adjuster_->abort();
    }
    // An earlier loop BA writing its result pauses the mapping module and resumes it after: it ends
    // before this correction pauses the module, which stays paused for the whole change.
    if (thread_for_loop_BA_) {
        thread_for_loop_BA_->join();
        thread_for_loop_BA_.reset();
    }
    auto future_pause = mapper_->async_pause();
    // Blocks until the mapping module reports its pause; no pose or landmark is changed before
    // that.
    future_pause.get();
    if (correction_hook_) {
        correction_hook_();
    }

    auto curr_neighbors = cur_keyfrm_->graph_node_->get_covisibilities();
    // The current keyframe joins its own neighbours, so the same steps correct it. Its relative
    // pose is the identity, which gives it exactly the loop's similarity.
    curr_neighbors.push_back(cur_keyfrm_);
    const graph::Sim3 g2o_Sim3_cw_after_correction = loop_detector_->get_Sim3_world_to_current();

    optimize::keyframe_Sim3_pairs_t Sim3s_nw_before_correction;
    optimize::keyframe_Sim3_pairs_t Sim3s_nw_after_correction;
    optimize::landmark_correction_record_t found_lm_to_ref_keyfrm_id;
    {
        // Both sets of similarities are read from the uncorrected poses, so they must be complete
        // before correct_covisibility_keyframes overwrites those poses. One lock spans the reads
        // and writes, so holders of the map mutex never see the neighbourhood half moved.
        std::lock_guard<std::mutex> lock(data::map_database::mtx_database_);
        const Eigen::Matrix4d cam_pose_wc_before_correction = cur_keyfrm_->get_pose_wc();
        Sim3s_nw_before_correction = get_Sim3s_before_loop_correction(curr_neighbors);
        Sim3s_nw_after_correction =
            get_Sim3s_after_loop_correction(cam_pose_wc_before_correction, g2o_Sim3_cw_after_correction, curr_neighbors);
        found_lm_to_ref_keyfrm_id.max_load_factor(1.0);
        correct_covisibility_landmarks(Sim3s_nw_before_correction, Sim3s_nw_after_correction,
                                       found_lm_to_ref_keyfrm_id);
        correct_covisibility_keyframes(Sim3s_nw_after_correction);
    }

    // Called after the block above has released the map mutex, since it takes the same mutex
    // itself.
    replace_duplicated_landmarks(loop_detector_->current_matched_landmarks_observed_in_candidate(),
                                 Sim3s_nw_after_correction);
    // Taken after the merge, so that the landmarks now shared across the loop count towards the
    // connections.
    const auto new_connections = extract_new_connections(curr_neighbors);
    graph_optimizer_->optimize(cand_keyfrm, cur_keyfrm_, Sim3s_nw_before_correction, Sim3s_nw_after_correction,
                               new_connections, found_lm_to_ref_keyfrm_id);

    // The edge is recorded on both ends, so it can be found from either keyframe.
    cand_keyfrm->graph_node_->add_loop_edge(cur_keyfrm_);
    cur_keyfrm_->graph_node_->add_loop_edge(cand_keyfrm);

    while (loop_bundle_adjuster_->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Replacing a std::thread that is still joinable would end the process, so any earlier one is
    // joined first.
    if (thread_for_loop_BA_) {
        thread_for_loop_BA_->join();
        thread_for_loop_BA_.reset();
    }
    // The thread gets its own shared pointer, because the loop thread moves cur_keyfrm_ on to
    // later keyframes while the adjustment still runs.
    const auto keyfrm = cur_keyfrm_;
    thread_for_loop_BA_.reset(new std::thread([this, keyfrm] { run_loop_BA(keyfrm); }));

    // Mapping resumes once the graph is corrected and does not wait for the bundle adjustment
    // started above.
    mapper_->resume();
    loop_detector_->set_loop_correct_keyframe_id(cur_keyfrm_->id_);
}

optimize::keyframe_Sim3_pairs_t global_optimization_module::get_Sim3s_before_loop_correction(
    const std::vector<std::shared_ptr<data::keyframe>>& neighbours) const {
    optimize::keyframe_Sim3_pairs_t Sim3s_nw_before_loop_correction;
    for (const auto& neighbor : neighbours) {
        Sim3s_nw_before_loop_correction[neighbor] = rigid_Sim3(neighbor->get_pose_cw());
    }
    return Sim3s_nw_before_loop_correction;
}

// Keeps each neighbour's old pose relative to the current keyframe and attaches it to the
// corrected current pose. With the current keyframe at the origin, a neighbour translation of -1
// along x and a correction of scale 2 and translation 4, the neighbour gets scale 2 and
// translation 4 - 1 = 3.
optimize::keyframe_Sim3_pairs_t global_optimization_module::get_Sim3s_after_loop_correction(
    const Eigen::Matrix4d& cam_pose_wc_before_correction, const graph::Sim3& g2o_Sim3_cw_after_correction,
    const std::vector<std::shared_ptr<data::keyframe>>& neighbours) const {
    optimize::keyframe_Sim3_pairs_t Sim3s_nw_after_loop_correction;
    for (const auto& neighbor : neighbours) {
        const Eigen::Matrix4d cam_pose_nc = neighbor->get_pose_cw() * cam_pose_wc_before_correction;
        Sim3s_nw_after_loop_correction[neighbor] = rigid_Sim3(cam_pose_nc) * g2o_Sim3_cw_after_correction;
    }
    return Sim3s_nw_after_loop_correction;
}

void global_optimization_module::correct_covisibility_landmarks(
    const optimize::keyframe_Sim3_pairs_t& Sim3s_nw_before_correction,
    const optimize::keyframe_Sim3_pairs_t& Sim3s_nw_after_correction,
    optimize::landmark_correction_record_t& found_lm_to_ref_keyfrm_id) const {
    for (const auto& neighbor_Sim3 : Sim3s_nw_after_correction) {
        const auto& neighbor = neighbor_Sim3.first;
        const graph::Sim3 Sim3_wn_after_correction = neighbor_Sim3.second.inverse();
        // Both maps are built from the same neighbour list, so at() finds every keyframe; a list
        // that differed would make it throw.
        const graph::Sim3& Sim3_nw_before_correction = Sim3s_nw_before_correction.at(neighbor);
        for (const auto& lm : neighbor->get_landmarks()) {
            // Several neighbours can hold the same landmark, and moving it twice would apply the
            // correction twice. The first neighbour to reach it moves it and is recorded as its
            // reference, which the graph optimiser receives later.
            if (!lm || lm->will_be_erased() || found_lm_to_ref_keyfrm_id.count(lm->id_)) {
                continue;
            }
            found_lm_to_ref_keyfrm_id[lm->id_] = neighbor->id_;
            const Eigen::Vector3d pos_w = lm->get_pos_in_world();
            // The point goes into the neighbour's frame by the old pose and back out by the
            // corrected one, so it keeps its place relative to that camera. In the example of
            // scale 2 and translation 3, x = 5 becomes 5 - 1 = 4 in the camera, then (4 - 3) / 2 =
            // 0.5 in the world.
            lm->set_pos_in_world(Sim3_wn_after_correction.map(Sim3_nw_before_correction.map(pos_w)));
            lm->update_mean_normal_and_obs_scale_variance();
        }
    }
}

void global_optimization_module::correct_covisibility_keyframes(
    const optimize::keyframe_Sim3_pairs_t& Sim3s_nw_after_correction) const {
    for (const auto& neighbor_Sim3 : Sim3s_nw_after_correction) {
        const graph::Sim3& Sim3 = neighbor_Sim3.second;
        const Eigen::Matrix3d rot = Sim3.rotation().toRotationMatrix();
        // A keyframe stores a rigid pose, so the scale is divided out. Dividing all camera
        // coordinates by one positive number leaves the projection unchanged: translation 3 at
        // scale 2 becomes 1.5, and the point at 0.5 lands at 2 instead of 4.
        const Eigen::Vector3d trans = Sim3.translation() / Sim3.scale();
        neighbor_Sim3.first->set_pose_cw(util::converter::to_eigen_pose(rot, trans));
    }
}

// Merges in two stages: first the matches already known for the current keyframe, then those found
// by projecting the candidate side's landmarks into each corrected neighbour. Every replacement is
// noted in replaced_lms for the tracker.
void global_optimization_module::replace_duplicated_landmarks(
    const std::vector<std::shared_ptr<data::landmark>>& curr_match_lms_observed_in_cand,
    const optimize::keyframe_Sim3_pairs_t& Sim3s_nw_after_correction) const {
    landmark_map_t replaced_lms;
    {
        std::lock_guard<std::mutex> lock(data::map_database::mtx_database_);
        const unsigned int num_keypts = cur_keyfrm_->observation_.num_keypoints_;
        // A shorter list than the keypoints ends the merge at its end.
        for (unsigned int idx = 0; idx < num_keypts && idx < curr_match_lms_observed_in_cand.size(); ++idx) {
            const auto& curr_match_lm_in_cand = curr_match_lms_observed_in_cand.at(idx);
            if (!curr_match_lm_in_cand || curr_match_lm_in_cand->will_be_erased()) {
                continue;
            }
            // The landmark may already be tied to another keypoint of this keyframe. That
            // observation is removed before keypoint idx is read, so the landmark ends up on the
            // matched keypoint alone.
            if (curr_match_lm_in_cand->is_observed_in_keyframe(cur_keyfrm_)) {
                cur_keyfrm_->erase_landmark(curr_match_lm_in_cand);
                curr_match_lm_in_cand->erase_observation(map_db_, cur_keyfrm_);
            }
            const auto lm_in_curr = cur_keyfrm_->get_landmark(idx);
            if (!lm_in_curr) {
                curr_match_lm_in_cand->connect_to_keyframe(cur_keyfrm_, idx);
                curr_match_lm_in_cand->update_mean_normal_and_obs_scale_variance();
                curr_match_lm_in_cand->compute_descriptor();
            }
            else if (lm_in_curr->id_ != curr_match_lm_in_cand->id_) {
                replaced_lms[lm_in_curr] = curr_match_lm_in_cand;
                lm_in_curr->replace(curr_match_lm_in_cand, map_db_);
                curr_match_lm_in_cand->refresh_descriptor_and_prediction();
            }
        }
    }

    const auto cand_side_lms = loop_detector_->current_matched_landmarks_observed_in_candidate_covisibilities();
    const match::fuse fuse_matcher(0.8f);
    for (const auto& neighbor_Sim3 : Sim3s_nw_after_correction) {
        const auto& neighbor = neighbor_Sim3.first;
        const Eigen::Matrix4d Sim3_nw = util::converter::to_eigen_mat(neighbor_Sim3.second);
        // The upper-left block is scale times rotation, and a rotation's columns have length 1, so
        // the length of the first column is the scale: (2, 0, 0) gives 2. Dividing it out yields
        // the same rigid pose that correct_covisibility_keyframes stored.
        const double scale = Sim3_nw.block<3, 1>(0, 0).norm();
        const Eigen::Matrix3d rot_nw = Sim3_nw.block<3, 3>(0, 0) / scale;
        const Eigen::Vector3d trans_nw = Sim3_nw.block<3, 1>(0, 3) / scale;
        landmark_map_t duplicated_lms_in_keyfrm;
        std::unordered_map<unsigned int, std::shared_ptr<data::landmark>> new_connections;
        new_connections.max_load_factor(1.0);
        fuse_matcher.detect_duplication(neighbor, rot_nw, trans_nw, cand_side_lms, 4.0f, duplicated_lms_in_keyfrm,
                                        new_connections, false);

        // The search above only fills the two local maps; the map mutex is taken afterwards, for
        // the changes, and released again for each neighbour.
        std::lock_guard<std::mutex> lock(data::map_database::mtx_database_);
        for (const auto& idx_lm : new_connections) {
            idx_lm.second->connect_to_keyframe(neighbor, idx_lm.first);
            idx_lm.second->update_mean_normal_and_obs_scale_variance();
            idx_lm.second->compute_descriptor();
        }
        for (const auto& cand_held : duplicated_lms_in_keyfrm) {
            const auto& lm_to_replace = cand_held.first;
            const auto& lm_in_keyfrm = cand_held.second;
            // A landmark paired with itself must not be replaced by itself.
            if (lm_to_replace->id_ == lm_in_keyfrm->id_) {
                continue;
            }
            replaced_lms[lm_to_replace] = lm_in_keyfrm;
            lm_to_replace->replace(lm_in_keyfrm, map_db_);
            lm_in_keyfrm->refresh_descriptor_and_prediction();
        }
    }
    // Handed over once both stages are done, so the tracker's last frame can exchange its replaced
    // landmarks for the ones that took over.
    tracker_->replace_landmarks_in_last_frm(replaced_lms);
}

// Finds the links that the loop itself created. If the group is 7 and 8, and keyframe 7 had
// neighbours 8 and 9 and is connected to 8, 9 and 2 after the update, only 2 remains for 7. A
// keyframe that gained nothing keeps an empty entry.
optimize::loop_connections_t global_optimization_module::extract_new_connections(
    const std::vector<std::shared_ptr<data::keyframe>>& covisibilities) const {
    optimize::loop_connections_t new_connections;
    for (const auto& covisibility : covisibilities) {
        // Read before update_connections, which recomputes the links; read afterwards, the new
        // neighbours would be subtracted as if they were old.
        const auto neighbors_before_update = covisibility->graph_node_->get_covisibilities();
        covisibility->graph_node_->update_connections(map_db_->get_min_num_shared_lms());
        auto& connections = new_connections[covisibility];
        connections = covisibility->graph_node_->get_connected_keyframes();
        for (const auto& keyfrm : covisibilities) {
            connections.erase(keyfrm);
        }
        for (const auto& keyfrm : neighbors_before_update) {
            connections.erase(keyfrm);
        }
    }
    return new_connections;
}

} // namespace vslam
