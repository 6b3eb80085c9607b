/*
 * Runs a bundle adjustment around one keyframe in two rounds and carries the result into the map.
 * optimize() gathers id-ordered sets of free keyframes, landmarks, markers and fixed keyframes,
 * then turns them into vertices and reprojection edges; keyframe vertices come first because the
 * edges look them up. is_outlier_edge() sorts landmark edges after the first round and picks the
 * observations to delete at the end. Poses, positions and observations in the map change only in
 * the last block, under the database mutex.
 */
#include "optimize/local_bundle_adjuster.h"

#include <map>
#include <mutex>
#include <vector>

#include <spdlog/spdlog.h>

#include "camera/base.h"
#include "data/graph_node.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "data/map_database.h"
#include "data/marker.h"
#include "data/marker2d.h"
#include "feature/orb_params.h"
#include "graph/sparse_optimizer.h"
#include "optimize/chi_square.h"
#include "optimize/internal/landmark_vertex_container.h"
#include "optimize/internal/marker_vertex_container.h"
#include "optimize/internal/se3/reproj_edge_wrapper.h"
#include "optimize/internal/se3/shot_vertex_container.h"
#include "optimize/terminate_action.h"

namespace vslam {
namespace optimize {

namespace {

// A missing key gives an undefined node, and IsDefined() then stops the && before as<bool>() could
// throw. A value that is not a boolean, or a parent that cannot be indexed, throws a
// YAML::Exception and ends as false too.
bool read_bool(const YAML::Node& node, const char* key) {
    try {
        const YAML::Node value = node[key];
        return value.IsDefined() && value.as<bool>();
    }
    catch (const YAML::Exception&) {
        return false;
    }
}

using reproj_edge_wrapper = internal::se3::reproj_edge_wrapper<data::keyframe>;

// The depth test is needed beside the chi-square, since a point behind the camera can still
// project close to its keypoint.
bool is_outlier_edge(const reproj_edge_wrapper& wrap) {
    return exceeds_chi_sq(wrap.edge_->chi2(), wrap.is_monocular_) || !wrap.is_depth_positive();
}

} // namespace

// The 5 % points are about 5.99 for 2 degrees of freedom and 7.81 for 3, so a chi-square of 7.0 is
// an outlier when monocular and an inlier otherwise.
bool exceeds_chi_sq(double chi_sq, bool is_monocular) {
    return chi_sq > static_cast<double>(is_monocular ? chi_sq_2D : chi_sq_3D);
}

local_bundle_adjuster::local_bundle_adjuster(const YAML::Node& yaml_node, unsigned int num_first_iter,
                                             unsigned int num_second_iter)
    : num_first_iter_(num_first_iter),
      num_second_iter_(num_second_iter),
      use_additional_keyframes_for_monocular_(read_bool(yaml_node, "use_additional_keyframes_for_monocular")) {}

void local_bundle_adjuster::optimize(data::map_database* map_db, const std::shared_ptr<data::keyframe>& curr_keyfrm,
                                     std::atomic<bool>* force_stop_flag) const {
    // Sets ordered by id, so a run repeats.
    std::map<unsigned int, std::shared_ptr<data::keyframe>> local_keyfrms;
    local_keyfrms[curr_keyfrm->id_] = curr_keyfrm;
    bool any_non_monocular = false;
    for (const auto& keyfrm : curr_keyfrm->graph_node_->get_covisibilities()) {
        // The spanning root is kept out of the free set. Unless it is the current keyframe, it can
        // take part only as a fixed one, so its pose stays an anchor.
        if (!keyfrm || keyfrm->will_be_erased() || keyfrm->graph_node_->is_spanning_root()) {
            continue;
        }
        local_keyfrms[keyfrm->id_] = keyfrm;
        if (keyfrm->camera_->setup_type_ != camera::setup_type_t::Monocular) {
            any_non_monocular = true;
        }
    }

    std::map<unsigned int, std::shared_ptr<data::landmark>> local_lms;
    std::map<unsigned int, std::shared_ptr<data::marker>> local_mkrs;
    for (const auto& id_keyfrm : local_keyfrms) {
        for (const auto& lm : id_keyfrm.second->get_landmarks()) {
            if (lm && !lm->will_be_erased()) {
                local_lms[lm->id_] = lm;
            }
        }
        for (const auto& mkr : id_keyfrm.second->get_markers()) {
            if (mkr) {
                local_mkrs[mkr->id] = mkr;
            }
        }
    }

    std::map<unsigned int, std::shared_ptr<data::keyframe>> fixed_keyfrms;
    // Observers are held weakly, so a deleted keyframe locks to null. A keyframe that shares only
    // a marker, and no local landmark, does not get in here, and its marker views go unused.
    for (const auto& id_lm : local_lms) {
        for (const auto& obs : id_lm.second->get_observations()) {
            const auto keyfrm = obs.first.lock();
            if (!keyfrm || keyfrm->will_be_erased() || local_keyfrms.count(keyfrm->id_) != 0) {
                continue;
            }
            fixed_keyfrms[keyfrm->id_] = keyfrm;
        }
    }

    // One fixed pose leaves the scale of a monocular map free; a second one at another position
    // pins it. With one fixed keyframe and free ids 4, 7 and 9, 3 > 2 - 1 holds and keyframe 4
    // becomes fixed. With none fixed and two free, 2 > 2 fails and nothing moves, so at least one
    // keyframe stays free.
    constexpr std::size_t num_wanted_fixed = 2;
    if (use_additional_keyframes_for_monocular_ && !any_non_monocular && fixed_keyfrms.size() < num_wanted_fixed
        && local_keyfrms.size() > num_wanted_fixed - fixed_keyfrms.size()) {
        // Worked out before the loop because fixed_keyfrms grows inside it: starting from none, a
        // bound read anew each turn would drop to 1 after the first move and end the loop one
        // keyframe short.
        const std::size_t num_to_move = num_wanted_fixed - fixed_keyfrms.size();
        for (std::size_t i = 0; i < num_to_move; ++i) {
            const auto first = local_keyfrms.begin();
            // Copied before the erase, which destroys the entry that first points to. Landmarks
            // collected through the moved keyframe stay in the problem.
            fixed_keyfrms.insert(*first);
            local_keyfrms.erase(first);
        }
    }

    graph::SparseOptimizer optimizer;
    terminate_action terminator;
    terminator.setGainThreshold(1e-3);
    optimizer.addPostIterationAction(&terminator);
    if (force_stop_flag != nullptr) {
        optimizer.setForceStopFlag(force_stop_flag);
    }

    // One counter is shared by the keyframe, landmark and marker containers, because vertex ids
    // must be unique within the graph.
    auto vtx_id_offset = std::make_shared<unsigned int>(0);
    internal::se3::shot_vertex_container keyfrm_vtx_container(vtx_id_offset,
                                                              local_keyfrms.size() + fixed_keyfrms.size());
    for (const auto& id_keyfrm : local_keyfrms) {
        optimizer.addVertex(keyfrm_vtx_container.create_vertex(id_keyfrm.first, id_keyfrm.second->get_pose_cw(), false));
    }
    for (const auto& id_keyfrm : fixed_keyfrms) {
        optimizer.addVertex(keyfrm_vtx_container.create_vertex(id_keyfrm.first, id_keyfrm.second->get_pose_cw(), true));
    }
    const std::size_t num_graph_keyfrms = local_keyfrms.size() + fixed_keyfrms.size();

    internal::landmark_vertex_container lm_vtx_container(vtx_id_offset, local_lms.size());
    std::vector<reproj_edge_wrapper> lm_edge_wraps;
    lm_edge_wraps.reserve(local_lms.size() * num_graph_keyfrms);
    for (const auto& id_lm : local_lms) {
        const auto& lm = id_lm.second;
        const auto observations = lm->get_observations();
        // Observations are read afresh here, so the list may have emptied since the landmark was
        // collected. Such a landmark gets no vertex, which the write-back at the end has to allow
        // for.
        if (observations.empty()) {
            spdlog::warn("empty observation");
            continue;
        }
        auto* lm_vtx = lm_vtx_container.create_vertex(lm->id_, lm->get_pos_in_world(), false);
        optimizer.addVertex(lm_vtx);
        for (const auto& obs : observations) {
            const auto keyfrm = obs.first.lock();
            if (!keyfrm || keyfrm->will_be_erased() || !keyfrm_vtx_container.contains(keyfrm)) {
                continue;
            }
            const unsigned int idx = obs.second;
            const auto& undist_keypt = keyfrm->observation_.undistorted_keypoints_.at(idx);
            const auto& x_rights = keyfrm->observation_.stereo_x_right_;
            // -1 stands for no right-image coordinate. A list that is not empty must cover idx, or
            // at() throws.
            const float x_right = x_rights.empty() ? -1.0f : x_rights.at(idx);
            const float inv_sigma_sq = keyfrm->orb_params_->inv_level_variances_.at(undist_keypt.octave);
            const float sqrt_chi_sq =
                keyfrm->camera_->setup_type_ == camera::setup_type_t::Monocular ? sqrt_chi_sq_2D : sqrt_chi_sq_3D;
            reproj_edge_wrapper wrap(keyfrm, keyfrm_vtx_container.get_vertex(keyfrm), lm, lm_vtx, idx,
                                     undist_keypt.pt.x, undist_keypt.pt.y, x_right, inv_sigma_sq, sqrt_chi_sq, true);
            lm_edge_wraps.push_back(wrap);
            optimizer.addEdge(wrap.edge_);
        }
    }

    internal::marker_vertex_container mkr_vtx_container(vtx_id_offset, local_mkrs.size());
    std::vector<reproj_edge_wrapper> mkr_edge_wraps;
    mkr_edge_wraps.reserve(local_mkrs.size() * num_graph_keyfrms);
    for (const auto& id_mkr : local_mkrs) {
        const auto& mkr = id_mkr.second;
        const auto corner_vertices = mkr_vtx_container.create_vertices(mkr, true);
        for (unsigned int corner_idx = 0; corner_idx < corner_vertices.size(); ++corner_idx) {
            auto* corner_vtx = corner_vertices[corner_idx];
            optimizer.addVertex(corner_vtx);
            for (const auto& keyfrm : mkr->observing_keyframes) {
                if (!keyfrm || keyfrm->will_be_erased() || !keyfrm_vtx_container.contains(keyfrm)) {
                    continue;
                }
                // An observer without a 2-D record of the marker breaks the map's invariant; skip it.
                const auto mkr2d = keyfrm->markers_2d_.find(mkr->id);
                if (mkr2d == keyfrm->markers_2d_.end()) {
                    continue;
                }
                const cv::Point2f& corner = mkr2d->second.undistorted_corners.at(corner_idx);
                // Marker edges have no landmark and go into a list of their own, which neither
                // outlier check walks, so marker corners are not rejected.
                reproj_edge_wrapper wrap(keyfrm, keyfrm_vtx_container.get_vertex(keyfrm), nullptr, corner_vtx, 0,
                                         corner.x, corner.y, -1.0f, 1.0f, 0.0f, false);
                mkr_edge_wraps.push_back(wrap);
                optimizer.addEdge(wrap.edge_);
            }
        }
    }

    if (force_stop_flag != nullptr && force_stop_flag->load()) {
        return;
    }

    optimizer.initializeOptimization(0);
    optimizer.optimize(static_cast<int>(num_first_iter_));

    if (force_stop_flag == nullptr || !force_stop_flag->load()) {
        for (const auto& wrap : lm_edge_wraps) {
            if (wrap.lm_->will_be_erased()) {
                continue;
            }
            if (is_outlier_edge(wrap)) {
                wrap.set_as_outlier();
            }
            // The kernel damps large errors while outliers are still mixed in. Once those are
            // marked, the second round can weigh the remaining observations in full.
            wrap.edge_->setRobustKernel(nullptr);
        }
        // Selects the active edges again so that those just marked as outliers drop out; without
        // it the second run would go on with the first selection.
        optimizer.initializeOptimization(0);
        optimizer.optimize(static_cast<int>(num_second_iter_));
    }

    optimizer.removePostIterationAction(&terminator);

    std::vector<std::pair<std::shared_ptr<data::keyframe>, std::shared_ptr<data::landmark>>> outliers;
    outliers.reserve(lm_edge_wraps.size());
    for (const auto& wrap : lm_edge_wraps) {
        if (wrap.lm_->will_be_erased()) {
            continue;
        }
        if (is_outlier_edge(wrap)) {
            outliers.emplace_back(wrap.shot_, wrap.lm_);
        }
    }

    {
        std::lock_guard<std::mutex> lock(data::map_database::mtx_database_);
        for (const auto& pair : outliers) {
            const auto& keyfrm = pair.first;
            const auto& lm = pair.second;
            // Another thread may have removed this observation meanwhile.
            if (!lm->is_observed_in_keyframe(keyfrm)) {
                continue;
            }
            // Both directions of the link have to go, keyframe to landmark and landmark to
            // keyframe. Losing an observation can leave the landmark marked for erasure, and then
            // its descriptor and normal are not recomputed.
            keyfrm->erase_landmark(lm);
            lm->erase_observation(map_db, keyfrm);
            if (!lm->will_be_erased()) {
                lm->compute_descriptor();
                lm->update_mean_normal_and_obs_scale_variance();
            }
        }
        // Keyframes moved to the fixed set are no longer in local_keyfrms, so their poses are not
        // written.
        for (const auto& id_keyfrm : local_keyfrms) {
            id_keyfrm.second->set_pose_cw(keyfrm_vtx_container.get_vertex(id_keyfrm.first)->estimate());
        }
        for (const auto& id_lm : local_lms) {
            const auto& lm = id_lm.second;
            if (lm->will_be_erased() || !lm_vtx_container.contains(lm)) {
                continue;
            }
            lm->set_pos_in_world(lm_vtx_container.get_vertex(lm)->estimate());
            // Comes after the new poses and position are set, because the viewing directions
            // depend on both.
            lm->update_mean_normal_and_obs_scale_variance();
        }
    }
}

} // namespace optimize
} // namespace vslam
