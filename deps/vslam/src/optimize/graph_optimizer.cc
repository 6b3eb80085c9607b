/*
 * Spreads the misfit around a closed loop over a graph of relative similarities between keyframes.
 * optimize() collects the keyframes from the tree root and their distinct landmarks, has
 * build_graph() fill the solver, runs it and carries the result to poses and points. Keyframe ids
 * tie these stages together, serving as vertex ids and as keys of the transform maps. The start
 * transforms returned by build_graph() are needed after the solve, since a landmark is moved by
 * applying its keyframe's start transform and then the inverse of the optimised one. The map mutex
 * is taken only for the write-back.
 */
#include "optimize/graph_optimizer.h"

#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "data/graph_node.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "data/map_database.h"
#include "graph/sparse_optimizer.h"
#include "optimize/internal/sim3/graph_opt_edge.h"
#include "optimize/internal/sim3/shot_vertex.h"
#include "optimize/terminate_action.h"
#include "util/converter.h"

namespace vslam {
namespace optimize {

namespace {

// Serves both the new loop connections and the covisibility links: a pair sharing 99 landmarks is
// left out, one sharing 100 qualifies.
constexpr unsigned int essential_edge_min_shared_lms = 100;

// The pose graph of one run: vertices by keyframe id and the keyframe pairs already joined.
class essential_graph {
public:
    explicit essential_graph(graph::SparseOptimizer& optimizer) : optimizer_(optimizer) {}

    void add_vertex(unsigned int id, const graph::Sim3& Sim3_cw, bool fix_scale, bool fixed) {
        auto* vtx = new internal::sim3::shot_vertex();
        vtx->setEstimate(Sim3_cw);
        vtx->setId(static_cast<int>(id));
        vtx->fix_scale = fix_scale;
        vtx->setFixed(fixed);
        optimizer_.addVertex(vtx);
    }

    graph::Vertex* vertex(unsigned int id) const { return optimizer_.vertex(static_cast<int>(id)); }

    // Skipped when either keyframe has no vertex.
    void add_edge(unsigned int id_i, unsigned int id_j, const graph::Sim3& Sim3_ji) {
        auto* vtx_i = vertex(id_i);
        auto* vtx_j = vertex(id_j);
        if (vtx_i == nullptr || vtx_j == nullptr) {
            return;
        }
        auto* edge = new internal::sim3::graph_opt_edge();
        edge->setVertex(0, vtx_i);
        edge->setVertex(1, vtx_j);
        edge->setMeasurement(Sim3_ji);
        // Identity weighting makes all edges count alike, however many landmarks the two keyframes
        // share.
        edge->setInformation(Eigen::Matrix<double, 7, 7>::Identity());
        optimizer_.addEdge(edge);
        // Recorded only once the edge exists, so a pair skipped above is not mistaken for a joined
        // one. The smaller id goes first: edges 7 to 3 and 3 to 7 both become (3, 7).
        inserted_.emplace(std::min(id_i, id_j), std::max(id_i, id_j));
    }

    bool has_edge(unsigned int id_i, unsigned int id_j) const {
        return inserted_.count({std::min(id_i, id_j), std::max(id_i, id_j)}) > 0;
    }

private:
    graph::SparseOptimizer& optimizer_;
    std::set<std::pair<unsigned int, unsigned int>> inserted_;
};

// Returns a pointer into the map, valid while the entry stays there; null tells the caller that
// the keyframe has no transform and must be skipped.
const graph::Sim3* find_Sim3(const id_Sim3_map_t& Sim3s, unsigned int id) {
    const auto it = Sim3s.find(id);
    return it == Sim3s.end() ? nullptr : &it->second;
}

} // namespace

graph_optimizer::graph_optimizer(bool fix_scale) : fix_scale_(fix_scale) {}

graph_optimizer::~graph_optimizer() = default;

// Vertices start from the corrected transforms, while the essential-graph edges measure the
// uncorrected ones. Along those edges the start therefore disagrees with the measurements wherever
// a corrected keyframe meets an uncorrected one, and that disagreement is what the solver
// distributes. Vertices have to be added before edges, because add_edge() drops a pair whose
// vertex is not there yet.
id_Sim3_map_t graph_optimizer::build_graph(graph::SparseOptimizer& optimizer,
                                          const std::shared_ptr<data::keyframe>& loop_keyfrm,
                                          const std::shared_ptr<data::keyframe>& curr_keyfrm,
                                          const std::vector<std::shared_ptr<data::keyframe>>& all_keyfrms,
                                          const keyframe_Sim3_pairs_t& non_corrected_Sim3s,
                                          const keyframe_Sim3_pairs_t& pre_corrected_Sim3s,
                                          const loop_connections_t& loop_connections) const {
    // Start transforms: after correction where the loop moved the keyframe, else its pose.
    id_Sim3_map_t init_Sim3s;
    essential_graph pose_graph(optimizer);
    for (const auto& keyfrm : all_keyfrms) {
        if (keyfrm->will_be_erased()) {
            continue;
        }
        const auto corrected = pre_corrected_Sim3s.find(keyfrm);
        const graph::Sim3 Sim3_cw = corrected != pre_corrected_Sim3s.end()
                                        ? corrected->second
                                        : graph::Sim3(keyfrm->get_rot_cw(), keyfrm->get_trans_cw(), 1.0);
        init_Sim3s.emplace(keyfrm->id_, Sim3_cw);
        // Relative edges alone leave the whole graph free to move as one; the fixed vertices tie
        // it to the world frame.
        const bool fixed = keyfrm->id_ == loop_keyfrm->id_ || keyfrm->graph_node_->is_spanning_root();
        pose_graph.add_vertex(keyfrm->id_, Sim3_cw, fix_scale_, fixed);
    }

    // New loop connections: the loop pair itself, other pairs only when strongly connected.
    for (const auto& [keyfrm, connected] : loop_connections) {
        const unsigned int id_i = keyfrm->id_;
        const auto* Sim3_iw = find_Sim3(init_Sim3s, id_i);
        if (Sim3_iw == nullptr) {
            continue;
        }
        const graph::Sim3 Sim3_wi = Sim3_iw->inverse();
        for (const auto& other : connected) {
            const unsigned int id_j = other->id_;
            // The loop pair is exempt from the landmark threshold, so the edge that closes the
            // loop is not lost when the two keyframes share few landmarks. The test is
            // directional: current keyframe as i, loop keyframe as j.
            const bool is_loop_pair = id_i == curr_keyfrm->id_ && id_j == loop_keyfrm->id_;
            if (!is_loop_pair && keyfrm->graph_node_->get_num_shared_landmarks(other) < essential_edge_min_shared_lms) {
                continue;
            }
            const auto* Sim3_jw = find_Sim3(init_Sim3s, id_j);
            if (Sim3_jw == nullptr) {
                continue;
            }
            // World to j after i to world gives i to j. Both factors are start transforms here, so
            // this edge holds the corrected relation and has zero error at the start.
            pose_graph.add_edge(id_i, id_j, *Sim3_jw * Sim3_wi);
        }
    }

    // Relative transforms of the essential graph are taken before the correction.
    const auto Sim3_before = [&](const std::shared_ptr<data::keyframe>& keyfrm) -> const graph::Sim3* {
        // A keyframe the loop did not move has no entry and falls back to its start transform,
        // which is its present pose at scale 1. Null is left for an erased keyframe without an
        // entry.
        const auto it = non_corrected_Sim3s.find(keyfrm);
        return it != non_corrected_Sim3s.end() ? &it->second : find_Sim3(init_Sim3s, keyfrm->id_);
    };

    for (const auto& keyfrm : all_keyfrms) {
        const unsigned int id_i = keyfrm->id_;
        const auto* Sim3_iw = Sim3_before(keyfrm);
        if (Sim3_iw == nullptr) {
            continue;
        }
        const graph::Sim3 Sim3_wi = Sim3_iw->inverse();

        const auto parent = keyfrm->graph_node_->get_spanning_parent();
        if (parent) {
            if (id_i <= parent->id_) {
                continue;
            }
            if (const auto* Sim3_pw = Sim3_before(parent)) {
                pose_graph.add_edge(id_i, parent->id_, *Sim3_pw * Sim3_wi);
            }
        }

        const auto loop_edges = keyfrm->graph_node_->get_loop_edges();
        for (const auto& loop_edge : loop_edges) {
            // Only the end with the larger id adds the edge, so a link held by both keyframes 12
            // and 5 is added once, by 12.
            if (id_i <= loop_edge->id_) {
                continue;
            }
            if (const auto* Sim3_lw = Sim3_before(loop_edge)) {
                pose_graph.add_edge(id_i, loop_edge->id_, *Sim3_lw * Sim3_wi);
            }
        }

        const auto strong_covisibilities =
            keyfrm->graph_node_->get_covisibilities_over_min_num_shared_lms(essential_edge_min_shared_lms);
        for (const auto& covis : strong_covisibilities) {
            // Leaves out pairs already covered by the tree, by a loop edge or by a new loop
            // connection, which would otherwise count twice. A keyframe without a parent adds no
            // covisibility edges from its side.
            if (!covis || !parent || covis->id_ == parent->id_ || keyfrm->graph_node_->has_spanning_child(covis)
                || loop_edges.count(covis) > 0 || covis->will_be_erased() || id_i <= covis->id_
                || pose_graph.has_edge(covis->id_, id_i)) {
                continue;
            }
            if (const auto* Sim3_cw = Sim3_before(covis)) {
                pose_graph.add_edge(id_i, covis->id_, *Sim3_cw * Sim3_wi);
            }
        }
    }

    return init_Sim3s;
}

void graph_optimizer::optimize(const std::shared_ptr<data::keyframe>& loop_keyfrm,
                               const std::shared_ptr<data::keyframe>& curr_keyfrm,
                               const keyframe_Sim3_pairs_t& non_corrected_Sim3s,
                               const keyframe_Sim3_pairs_t& pre_corrected_Sim3s,
                               const loop_connections_t& loop_connections,
                               const landmark_correction_record_t& found_lm_to_ref_keyfrm_id) const {
    graph::SparseOptimizer optimizer;
    terminate_action terminator;
    terminator.setGainThreshold(1e-3);
    optimizer.addPostIterationAction(&terminator);

    const auto all_keyfrms = curr_keyfrm->graph_node_->get_keyframes_from_root();

    std::vector<std::shared_ptr<data::landmark>> all_lms;
    std::unordered_set<unsigned int> taken_lm_ids;
    for (const auto& keyfrm : all_keyfrms) {
        for (const auto& lm : keyfrm->get_landmarks()) {
            // Several keyframes observe the same landmark; insert() reports false on a repeat, so
            // each is listed once and later moved once. A second move would apply the correction
            // twice.
            if (!lm || lm->will_be_erased() || !taken_lm_ids.insert(lm->id_).second) {
                continue;
            }
            all_lms.push_back(lm);
        }
    }

    const auto init_Sim3s = build_graph(optimizer, loop_keyfrm, curr_keyfrm, all_keyfrms, non_corrected_Sim3s,
                                        pre_corrected_Sim3s, loop_connections);

    optimizer.initializeOptimization(0);
    optimizer.optimize(50);
    // The optimiser was given the address of a local that is destroyed before it, so the action is
    // detached once the run is over.
    optimizer.removePostIterationAction(&terminator);

    std::lock_guard<std::mutex> lock(data::map_database::mtx_database_);

    id_Sim3_map_t corrected_Sim3s_wc;
    for (const auto& keyfrm : all_keyfrms) {
        const auto* vtx =
            static_cast<const internal::sim3::shot_vertex*>(optimizer.vertex(static_cast<int>(keyfrm->id_)));
        // Keyframes already marked for erasure when the graph was built got no vertex and keep
        // their pose.
        if (vtx == nullptr) {
            continue;
        }
        const graph::Sim3& Sim3_cw = vtx->estimate();
        const float scale = static_cast<float>(Sim3_cw.scale());
        const Eigen::Matrix3d rot_cw = Sim3_cw.rotation().toRotationMatrix();
        // A pose has no scale, so s*R*x + t is divided by s, leaving R*x + t/s. With s = 2 and t =
        // (4, 0, 0) the translation becomes (2, 0, 0); the camera centre and the viewing
        // directions stay the same.
        const Eigen::Vector3d trans_cw = Sim3_cw.translation() / scale;
        keyfrm->set_pose_cw(util::converter::to_eigen_pose(rot_cw, trans_cw));
        // Keeps the scale that the written pose has lost; the landmark loop needs it, so this map
        // must be complete before that loop starts.
        corrected_Sim3s_wc.emplace(keyfrm->id_, Sim3_cw.inverse());
    }

    // A landmark rides with the keyframe that moved it in the correction, else with its
    // reference keyframe.
    for (const auto& lm : all_lms) {
        // Checked again because a landmark may have been marked for erasure since it was
        // collected, while the solver ran.
        if (lm->will_be_erased()) {
            continue;
        }
        unsigned int ref_id = 0;
        const auto recorded = found_lm_to_ref_keyfrm_id.find(lm->id_);
        if (recorded != found_lm_to_ref_keyfrm_id.end()) {
            ref_id = recorded->second;
        } else {
            const auto ref_keyfrm = lm->get_ref_keyframe();
            if (!ref_keyfrm) {
                continue;
            }
            ref_id = ref_keyfrm->id_;
        }
        const auto* Sim3_rw = find_Sim3(init_Sim3s, ref_id);
        const auto* corrected_Sim3_wr = find_Sim3(corrected_Sim3s_wc, ref_id);
        if (Sim3_rw == nullptr || corrected_Sim3_wr == nullptr) {
            continue;
        }
        // The start transform takes the point into the reference camera's frame, and the optimised
        // inverse brings it back to the world. The point thus keeps its place relative to that
        // camera, up to scale: if the start scale is 1 and the optimised one 2, its distance from
        // the camera halves.
        lm->set_pos_in_world(corrected_Sim3_wr->map(Sim3_rw->map(lm->get_pos_in_world())));
        lm->update_mean_normal_and_obs_scale_variance();
    }
}

} // namespace optimize
} // namespace vslam
