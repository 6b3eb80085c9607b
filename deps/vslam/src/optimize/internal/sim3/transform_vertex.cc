/*
 * Lets the solver move S12: oplusImpl() applies each step from the left to the current estimate.
 * fix_scale_ goes into every update, so it must be set before the run.
 */
#include "optimize/internal/sim3/transform_vertex.h"

#include "optimize/internal/sim3/sim3_update.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace sim3 {

bool transform_vertex::read(std::istream& is) {
    return read_inverse_tangent(is, estimate_);
}

bool transform_vertex::write(std::ostream& os) const {
    return write_inverse_tangent(os, estimate_);
}

void transform_vertex::oplusImpl(double* update) {
    setEstimate(left_update(estimate_, update, fix_scale_));
}

void transform_vertex::setToOriginImpl() {
    setEstimate(graph::Sim3());
}

} // namespace sim3
} // namespace internal
} // namespace optimize
} // namespace vslam
