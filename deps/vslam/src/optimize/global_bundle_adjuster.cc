/*
 * Refines keyframe poses and landmark positions together by minimising reprojection errors over
 * one graph. Both public methods create the vertex containers and the optimizer, let optimize_impl
 * fill and run the graph, and read the estimates back through visit_results. They differ in where
 * results go: optimize_for_initialization writes them into the map, while optimize collects its
 * own landmarks and markers and returns results keyed by id, leaving the map as it was. The
 * is_optimized_lm flags run parallel to the landmark list and carry from the build to the
 * read-back which landmarks lost their vertex.
 */
#include "optimize/global_bundle_adjuster.h"

#include "camera/base.h"
#include "data/graph_node.h"
#include "data/keyframe.h"
#include "data/landmark.h"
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
#include "util/converter.h"

namespace vslam {
namespace optimize {

namespace {

// The pose of every listed keyframe still in the map and the position of every landmark
// that kept an edge, read from their vertices.
template <typename OnKeyframe, typename OnLandmark>
void visit_results(const std::vector<std::shared_ptr<data::keyframe>>& keyfrms,
                   const std::vector<std::shared_ptr<data::landmark>>& lms, const std::vector<bool>& is_optimized_lm,
                   const internal::se3::shot_vertex_container& keyfrm_vtx_container,
                   const internal::landmark_vertex_container& lm_vtx_container, OnKeyframe on_keyframe,
                   OnLandmark on_landmark) {
    // The erasure mark is asked again after the run, so a keyframe marked in the meantime gets no
    // result. The test also keeps get_vertex away from entries that were skipped when the graph
    // was built.
    for (const auto& keyfrm : keyfrms) {
        if (!keyfrm || keyfrm->will_be_erased()) {
            continue;
        }
        on_keyframe(keyfrm, util::converter::to_eigen_mat(keyfrm_vtx_container.get_vertex(keyfrm)->estimate()));
    }
    for (unsigned int i = 0; i < lms.size(); ++i) {
        if (!is_optimized_lm.at(i)) {
            continue;
        }
        const auto& lm = lms.at(i);
        // Still needed after the flag test: optimize_impl skips null and marked landmarks without
        // clearing their flag, so they arrive here as true although they have no vertex.
        if (!lm || lm->will_be_erased()) {
            continue;
        }
        on_landmark(lm, lm_vtx_container.get_vertex(lm)->estimate());
    }
}

} // namespace

// Builds the graph and runs it. The caller passes is_optimized_lm with one true entry per
// landmark; entries are only ever cleared here. Keyframe vertices come first, because landmark and
// marker edges are made only to keyframes already in the container.
void optimize_impl(graph::SparseOptimizer& optimizer, const std::vector<std::shared_ptr<data::keyframe>>& keyfrms,
                   const std::vector<std::shared_ptr<data::landmark>>& lms,
                   const std::vector<std::shared_ptr<data::marker>>& markers, std::vector<bool>& is_optimized_lm,
                   internal::se3::shot_vertex_container& keyfrm_vtx_container,
                   internal::landmark_vertex_container& lm_vtx_container,
                   internal::marker_vertex_container& marker_vtx_container, unsigned int num_iter,
                   bool use_huber_kernel, std::atomic<bool>* force_stop_flag) {
    // Has to be set before the run so that another thread can end it between iterations; with null
    // no outside stop is possible.
    if (force_stop_flag != nullptr) {
        optimizer.setForceStopFlag(force_stop_flag);
    }

    for (const auto& keyfrm : keyfrms) {
        if (!keyfrm || keyfrm->will_be_erased()) {
            continue;
        }
        // The spanning root is singled out because reprojection errors do not change when the
        // whole map is moved rigidly, so the graph needs a reference pose.
        auto* keyfrm_vtx = keyfrm_vtx_container.create_vertex(keyfrm->id_, keyfrm->get_pose_cw(),
                                                              keyfrm->graph_node_->is_spanning_root());
        optimizer.addVertex(keyfrm_vtx);
    }

    using reproj_edge_wrapper = internal::se3::reproj_edge_wrapper<data::keyframe>;
    std::vector<reproj_edge_wrapper> reproj_edge_wraps;
    // An estimate of ten observations per landmark, not a limit: 1000 landmarks reserve room for
    // 10000 edges, and the vector grows beyond that if needed.
    reproj_edge_wraps.reserve(10 * lms.size());

    for (unsigned int i = 0; i < lms.size(); ++i) {
        const auto& lm = lms.at(i);
        if (!lm || lm->will_be_erased()) {
            continue;
        }
        auto* lm_vtx = lm_vtx_container.create_vertex(lm->id_, lm->get_pos_in_world(), false);
        optimizer.addVertex(lm_vtx);

        unsigned int num_edges = 0;
        for (const auto& obs : lm->get_observations()) {
            // Observations hold weak references, so a keyframe that no longer exists comes back as
            // null.
            const auto keyfrm = obs.first.lock();
            const unsigned int idx = obs.second;
            // A landmark may also be seen by keyframes outside the given list; those have no
            // vertex and add no constraint.
            if (!keyfrm || keyfrm->will_be_erased() || !keyfrm_vtx_container.contains(keyfrm)) {
                continue;
            }
            auto* keyfrm_vtx = keyfrm_vtx_container.get_vertex(keyfrm);
            const auto& undist_keypt = keyfrm->observation_.undistorted_keypoints_.at(idx);
            const auto& x_rights = keyfrm->observation_.stereo_x_right_;
            // A negative right column marks a monocular observation, as in the marker edges below.
            const float x_right = x_rights.empty() ? -1.0f : x_rights.at(idx);
            // Keypoints from coarser pyramid levels are located less precisely, so the inverse
            // variance of their octave gives them less weight.
            const float inv_sigma_sq = keyfrm->orb_params_->inv_level_variances_.at(undist_keypt.octave);
            // The Huber width follows the camera setup, not the single keypoint: in a stereo or
            // depth setup a keypoint without a right column also gets the three-dimensional width.
            const float sqrt_chi_sq =
                keyfrm->camera_->setup_type_ == camera::setup_type_t::Monocular ? sqrt_chi_sq_2D : sqrt_chi_sq_3D;
            reproj_edge_wrapper wrap(keyfrm, keyfrm_vtx, lm, lm_vtx, idx, undist_keypt.pt.x, undist_keypt.pt.y,
                                     x_right, inv_sigma_sq, sqrt_chi_sq, use_huber_kernel);
            if (wrap.edge_ == nullptr) {
                continue;
            }
            reproj_edge_wraps.push_back(wrap);
            optimizer.addEdge(wrap.edge_);
            ++num_edges;
        }

        // Without an edge nothing constrains the position, so the vertex leaves the graph.
        // Clearing the flag matters as much: it stops visit_results from reading a result for this
        // landmark.
        if (num_edges == 0) {
            optimizer.removeVertex(lm_vtx);
            is_optimized_lm.at(i) = false;
        }
    }

    for (const auto& mkr : markers) {
        if (!mkr) {
            continue;
        }
        // Vertex i belongs to corner i, and the same index picks the measured corner in each
        // keyframe, so both lists must keep the same corner order.
        const auto corner_vertices = marker_vtx_container.create_vertices(mkr, true);
        for (unsigned int corner_idx = 0; corner_idx < corner_vertices.size(); ++corner_idx) {
            auto* corner_vtx = corner_vertices[corner_idx];
            optimizer.addVertex(corner_vtx);
            for (const auto& keyfrm : mkr->observing_keyframes) {
                if (!keyfrm || keyfrm->will_be_erased() || !keyfrm_vtx_container.contains(keyfrm)) {
                    continue;
                }
                auto* keyfrm_vtx = keyfrm_vtx_container.get_vertex(keyfrm);
                // Every keyframe listed as an observer must hold a 2D detection under this
                // marker's id, since at() does not tolerate a missing entry.
                const auto& mkr2d = keyfrm->markers_2d_.at(mkr->id);
                const cv::Point2f& corner = mkr2d.undistorted_corners.at(corner_idx);
                // Corners have no landmark, keypoint index or octave, hence the null, the 0 and
                // the unit weight. They are monocular measurements, and the width of 0 goes with a
                // Huber kernel that is switched off.
                reproj_edge_wrapper wrap(keyfrm, keyfrm_vtx, nullptr, corner_vtx, 0, corner.x, corner.y, -1.0f, 1.0f,
                                         0.0f, false);
                if (wrap.edge_ == nullptr) {
                    continue;
                }
                reproj_edge_wraps.push_back(wrap);
                optimizer.addEdge(wrap.edge_);
            }
        }
    }

    // Must follow the last change to the graph, because it sets up the vertices and edges that the
    // run works on.
    optimizer.initializeOptimization(0);
    // The count is an upper bound; the stop flag or a registered terminator can end the run
    // earlier.
    optimizer.optimize(static_cast<int>(num_iter));
}

global_bundle_adjuster::global_bundle_adjuster(unsigned int num_iter, bool use_huber_kernel)
    : num_iter_(num_iter), use_huber_kernel_(use_huber_kernel) {}

// Overwrites poses and positions in the map directly, so the caller needs no second step. No gain
// terminator is registered here, unlike in optimize.
void global_bundle_adjuster::optimize_for_initialization(const std::vector<std::shared_ptr<data::keyframe>>& keyfrms,
                                                         const std::vector<std::shared_ptr<data::landmark>>& lms,
                                                         const std::vector<std::shared_ptr<data::marker>>& markers,
                                                         std::atomic<bool>* force_stop_flag) const {
    std::vector<bool> is_optimized_lm(lms.size(), true);
    // One counter shared by all three containers: a keyframe, a landmark and a marker can carry
    // the same id, yet vertex ids in a graph must be distinct.
    auto vtx_id_offset = std::make_shared<unsigned int>(0);
    internal::se3::shot_vertex_container keyfrm_vtx_container(vtx_id_offset, keyfrms.size());
    internal::landmark_vertex_container lm_vtx_container(vtx_id_offset, lms.size());
    internal::marker_vertex_container marker_vtx_container(vtx_id_offset, markers.size());

    graph::SparseOptimizer optimizer;
    optimize_impl(optimizer, keyfrms, lms, markers, is_optimized_lm, keyfrm_vtx_container, lm_vtx_container,
                  marker_vtx_container, num_iter_, use_huber_kernel_, force_stop_flag);

    // A raised flag discards the run as a whole, so the map never receives the estimates of an
    // interrupted optimisation.
    if (force_stop_flag != nullptr && force_stop_flag->load()) {
        return;
    }

    visit_results(
        keyfrms, lms, is_optimized_lm, keyfrm_vtx_container, lm_vtx_container,
        [](const std::shared_ptr<data::keyframe>& keyfrm, const Eigen::Matrix4d& pose_cw) {
            keyfrm->set_pose_cw(pose_cw);
        },
        [](const std::shared_ptr<data::landmark>& lm, const Eigen::Vector3d& pos_w) {
            lm->set_pos_in_world(pos_w);
            // Comes after the new position is set and, since visit_results finishes the keyframes
            // before the landmarks, after the new poses are in place as well.
            lm->update_mean_normal_and_obs_scale_variance();
        });
}

// Returns false when stopped from outside, with the four output containers untouched. They are not
// cleared on entry, so entries from an earlier call would remain beside the new ones.
bool global_bundle_adjuster::optimize(const std::vector<std::shared_ptr<data::keyframe>>& keyfrms,
                                      std::unordered_set<unsigned int>& optimized_keyfrm_ids,
                                      std::unordered_set<unsigned int>& optimized_landmark_ids,
                                      eigen_alloc_unord_map<unsigned int, Eigen::Vector3d>& lm_to_pos_w_after_global_BA,
                                      eigen_alloc_unord_map<unsigned int, Eigen::Matrix4d>& keyfrm_to_pose_cw_after_global_BA,
                                      std::atomic<bool>* force_stop_flag) const {
    // Every landmark and marker the keyframes see, once, in order of first sight.
    std::vector<std::shared_ptr<data::landmark>> lms;
    // A landmark seen by several keyframes must enter once, as each list entry gets its own
    // vertex; its edges to all of them come from its observations later.
    std::unordered_set<unsigned int> already_found_landmark_ids;
    std::vector<std::shared_ptr<data::marker>> markers;
    std::unordered_set<unsigned int> already_found_marker_ids;
    for (const auto& keyfrm : keyfrms) {
        if (!keyfrm) {
            continue;
        }
        // A keyframe marked for erasure still contributes here. If no usable keyframe sees one of
        // its landmarks, that landmark ends up without edges and is dropped in optimize_impl.
        for (const auto& lm : keyfrm->get_landmarks()) {
            if (!lm || lm->will_be_erased() || already_found_landmark_ids.count(lm->id_) != 0) {
                continue;
            }
            lms.push_back(lm);
            already_found_landmark_ids.insert(lm->id_);
        }
        for (const auto& mkr : keyfrm->get_markers()) {
            if (!mkr || already_found_marker_ids.count(mkr->id) != 0) {
                continue;
            }
            markers.push_back(mkr);
            already_found_marker_ids.insert(mkr->id);
        }
    }

    std::vector<bool> is_optimized_lm(lms.size(), true);
    auto vtx_id_offset = std::make_shared<unsigned int>(0);
    internal::se3::shot_vertex_container keyfrm_vtx_container(vtx_id_offset, keyfrms.size());
    internal::landmark_vertex_container lm_vtx_container(vtx_id_offset, lms.size());
    internal::marker_vertex_container marker_vtx_container(vtx_id_offset, markers.size());

    graph::SparseOptimizer optimizer;
    terminate_action terminator;
    // Ends the run once an iteration brings too little relative improvement, which saves the
    // remaining iterations on a converged graph.
    terminator.setGainThreshold(1e-3);
    // The optimizer keeps this pointer, so the terminator has to live until the run is over.
    optimizer.addPostIterationAction(&terminator);

    optimize_impl(optimizer, keyfrms, lms, markers, is_optimized_lm, keyfrm_vtx_container, lm_vtx_container,
                  marker_vtx_container, num_iter_, use_huber_kernel_, force_stop_flag);

    // A raised flag alone does not prove an outside stop; stopped_by_action_ tells when the
    // terminator ended the run. That counts as convergence, and its results are kept.
    if (force_stop_flag != nullptr && force_stop_flag->load() && !terminator.stopped_by_action_) {
        return false;
    }

    visit_results(
        keyfrms, lms, is_optimized_lm, keyfrm_vtx_container, lm_vtx_container,
        [&](const std::shared_ptr<data::keyframe>& keyfrm, const Eigen::Matrix4d& pose_cw) {
            // Results are stored by id and not applied, so the caller decides when the map
            // changes; the id sets receive the same keys as the two maps.
            keyfrm_to_pose_cw_after_global_BA[keyfrm->id_] = pose_cw;
            optimized_keyfrm_ids.insert(keyfrm->id_);
        },
        [&](const std::shared_ptr<data::landmark>& lm, const Eigen::Vector3d& pos_w) {
            lm_to_pos_w_after_global_BA[lm->id_] = pos_w;
            optimized_landmark_ids.insert(lm->id_);
        });
    return true;
}

} // namespace optimize
} // namespace vslam
