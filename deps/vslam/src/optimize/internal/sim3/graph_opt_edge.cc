/*
 * Constrains two keyframe similarities to a measured relative one and stores that constraint as
 * text. The error is the seven-component log of what remains after chaining the measurement with
 * both estimates.
 */
#include "optimize/internal/sim3/graph_opt_edge.h"

#include "optimize/internal/sim3/sim3_update.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace sim3 {

void graph_opt_edge::computeError() {
    const auto* v0 = static_cast<const shot_vertex*>(vertex(0));
    const auto* v1 = static_cast<const shot_vertex*>(vertex(1));
    // Zero exactly when S1 = measurement * S0, the relation that initialEstimate solves for either
    // end.
    error_ = (measurement_ * v0->estimate() * v1->estimate().inverse()).log();
}

void graph_opt_edge::initialEstimate(const std::set<graph::Vertex*>& from, graph::Vertex* /*to*/) {
    auto* v0 = static_cast<shot_vertex*>(vertex(0));
    auto* v1 = static_cast<shot_vertex*>(vertex(1));
    // When vertex 0 is already known, vertex 1 is derived from it; otherwise vertex 0 is derived
    // from vertex 1 by the inverse.
    if (from.count(v0) > 0) {
        v1->setEstimate(measurement_ * v0->estimate());
    } else {
        v0->setEstimate(measurement_.inverse() * v1->estimate());
    }
}

double graph_opt_edge::initialEstimatePossible(const std::set<graph::Vertex*>& /*from*/, graph::Vertex* /*to*/) {
    // A positive constant: the relation can be solved from either end.
    return 1.0;
}

bool graph_opt_edge::read(std::istream& is) {
    if (!read_inverse_tangent(is, measurement_)) {
        return false;
    }
    for (int i = 0; i < 7; ++i) {
        // The text holds only the upper triangle, row by row, 7 + 6 + ... + 1 = 28 numbers; each
        // is mirrored to keep the matrix symmetric.
        for (int j = i; j < 7; ++j) {
            is >> information_(i, j);
            information_(j, i) = information_(i, j);
        }
    }
    return !is.fail();
}

bool graph_opt_edge::write(std::ostream& os) const {
    write_inverse_tangent(os, measurement_);
    for (int i = 0; i < 7; ++i) {
        // Must keep the same order as read.
        for (int j = i; j < 7; ++j) {
            os << " " << information_(i, j);
        }
    }
    return os.good();
}

} // namespace sim3
} // namespace internal
} // namespace optimize
} // namespace vslam

template class vslam::graph::BaseEdge<7, vslam::graph::Sim3>;
template class vslam::graph::BaseBinaryEdge<7, vslam::graph::Sim3, vslam::optimize::internal::sim3::shot_vertex,
                                            vslam::optimize::internal::sim3::shot_vertex>;
