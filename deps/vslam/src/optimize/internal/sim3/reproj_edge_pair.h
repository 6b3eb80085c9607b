#pragma once

#include <memory>

#include "graph/edge.h"
#include "optimize/internal/sim3/transform_vertex.h"

namespace vslam {
namespace data {
class keyframe;
class landmark;
}

namespace optimize {
namespace internal {
namespace sim3 {

// The forward and backward transfer edges of one landmark match between two keyframes.
// The graph owns the edges; the pair keeps the keyframes and landmarks alive.
class reproj_edge_pair {
public:
    reproj_edge_pair() = default;
    // Throws std::out_of_range for a keypoint index or octave outside its list.
    reproj_edge_pair(const std::shared_ptr<data::keyframe>& shot1, unsigned int idx1,
                     const std::shared_ptr<data::landmark>& lm1, const std::shared_ptr<data::keyframe>& shot2,
                     unsigned int idx2, const std::shared_ptr<data::landmark>& lm2, transform_vertex* transform_vtx,
                     float sqrt_chi_sq);
    virtual ~reproj_edge_pair() = default;

    void set_as_outlier();
    bool is_outlier() const;

    graph::Edge* edge_12_ = nullptr;
    graph::Edge* edge_21_ = nullptr;
    std::shared_ptr<data::keyframe> shot1_;
    std::shared_ptr<data::keyframe> shot2_;
    unsigned int idx1_ = 0;
    int idx2_ = 0;
    std::shared_ptr<data::landmark> lm1_;
    std::shared_ptr<data::landmark> lm2_;
};

} // namespace sim3
} // namespace internal
} // namespace optimize
} // namespace vslam
