#pragma once

#include "graph/edge.h"
#include "graph/sim3.h"
#include "optimize/internal/sim3/shot_vertex.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace sim3 {

// Relative similarity between two keyframes: error = log(measurement * S0 * S1^-1).
class graph_opt_edge final : public graph::BaseBinaryEdge<7, graph::Sim3, shot_vertex, shot_vertex> {
public:
    void computeError() override;
    void initialEstimate(const std::set<graph::Vertex*>& from, graph::Vertex* to) override;
    double initialEstimatePossible(const std::set<graph::Vertex*>& from, graph::Vertex* to) override;
    bool read(std::istream& is) override;
    bool write(std::ostream& os) const override;
};

} // namespace sim3
} // namespace internal
} // namespace optimize
} // namespace vslam

// The edge bases' code compiles once, in graph_opt_edge.cc.
extern template class vslam::graph::BaseEdge<7, vslam::graph::Sim3>;
extern template class vslam::graph::BaseBinaryEdge<7, vslam::graph::Sim3, vslam::optimize::internal::sim3::shot_vertex,
                                                   vslam::optimize::internal::sim3::shot_vertex>;
