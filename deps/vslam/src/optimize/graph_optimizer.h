#pragma once

#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include <Eigen/StdVector>

#include "data/id_less.h"
#include "graph/sim3.h"

namespace vslam {
namespace data {
class keyframe;
}
namespace graph {
class SparseOptimizer;
}

namespace optimize {

// Camera-from-world similarities by keyframe, ordered by keyframe id.
using keyframe_Sim3_pairs_t =
    std::map<std::shared_ptr<data::keyframe>, graph::Sim3, id_order,
             Eigen::aligned_allocator<std::pair<const std::shared_ptr<data::keyframe>, graph::Sim3>>>;
// The keyframes each keyframe became connected to through a loop correction.
using loop_connections_t = keyframe_map<keyframes_by_id>;
// Landmark id -> id of the keyframe through which the correction moved it.
using landmark_correction_record_t = std::unordered_map<unsigned int, unsigned int>;
// Similarities by keyframe id.
using id_Sim3_map_t =
    std::unordered_map<unsigned int, graph::Sim3, std::hash<unsigned int>, std::equal_to<unsigned int>,
                       Eigen::aligned_allocator<std::pair<const unsigned int, graph::Sim3>>>;

// Spreads a loop correction over the current keyframe's spanning tree: one Sim3 vertex per
// keyframe, relative-similarity edges along the essential graph (new loop connections,
// spanning tree, loop edges, covisibility links of 100 or more shared landmarks); then the
// keyframe poses and the landmark positions are written back under the map lock.
class graph_optimizer {
public:
    explicit graph_optimizer(bool fix_scale);
    virtual ~graph_optimizer();

    // The loop keyframe and the spanning root stay fixed. An edge to a keyframe without a
    // vertex is skipped, and so is a landmark whose keyframe has none.
    void optimize(const std::shared_ptr<data::keyframe>& loop_keyfrm,
                  const std::shared_ptr<data::keyframe>& curr_keyfrm, const keyframe_Sim3_pairs_t& non_corrected_Sim3s, const keyframe_Sim3_pairs_t& pre_corrected_Sim3s,
                  const loop_connections_t& loop_connections,
                  const landmark_correction_record_t& found_lm_to_ref_keyfrm_id) const;

    // The pose graph of optimize() over the given keyframes, added to the optimiser but not
    // run: vertex ids are keyframe ids. Returns the start transform of every vertex.
    id_Sim3_map_t build_graph(graph::SparseOptimizer& optimizer, const std::shared_ptr<data::keyframe>& loop_keyfrm,
                              const std::shared_ptr<data::keyframe>& curr_keyfrm,
                              const std::vector<std::shared_ptr<data::keyframe>>& all_keyfrms,
                              const keyframe_Sim3_pairs_t& non_corrected_Sim3s,
                              const keyframe_Sim3_pairs_t& pre_corrected_Sim3s,
                              const loop_connections_t& loop_connections) const;

private:
    const bool fix_scale_;
};

} // namespace optimize
} // namespace vslam
