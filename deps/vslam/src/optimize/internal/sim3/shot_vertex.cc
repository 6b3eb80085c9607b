/*
 * Holds a keyframe's similarity estimate and applies the optimiser's seven-component steps to it
 * from the left.
 */
#include "optimize/internal/sim3/shot_vertex.h"

#include "optimize/internal/sim3/sim3_update.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace sim3 {

bool shot_vertex::read(std::istream& is) {
    graph::Sim3 s;
    // On failure the current estimate stays untouched.
    if (!read_inverse_tangent(is, s)) {
        return false;
    }
    setEstimate(s);
    return true;
}

bool shot_vertex::write(std::ostream& os) const {
    return write_inverse_tangent(os, estimate_);
}

void shot_vertex::oplusImpl(double* update) {
    // With fix_scale set, the step's own scale is exp(0) = 1, so the product keeps the scale of
    // the estimate.
    setEstimate(left_update(estimate_, update, fix_scale));
}

void shot_vertex::setToOriginImpl() {
    setEstimate(graph::Sim3());
}

} // namespace sim3
} // namespace internal
} // namespace optimize
} // namespace vslam
