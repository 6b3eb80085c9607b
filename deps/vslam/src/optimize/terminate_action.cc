/*
 * Watches the robust chi-square from one iteration to the next and raises the optimizer's stop
 * flag when it hardly falls any more or the iteration limit is reached. Errors are recomputed
 * first, so the sum belongs to the newest estimates; iteration 0 only stores the baseline.
 */
#include "optimize/terminate_action.h"

#include "graph/sparse_optimizer.h"

namespace vslam {
namespace optimize {

terminate_action::~terminate_action() = default;

graph::HyperGraphAction* terminate_action::operator()(graph::SparseOptimizer& optimizer, int iteration) {
    optimizer.computeActiveErrors();
    if (iteration < 0) {
        setOptimizerStopFlag(optimizer, false);
        stopped_by_action_ = false;
    } else if (iteration == 0) {
        last_chi_ = optimizer.activeRobustChi2();
    } else if (iteration < max_iterations_) {
        const double chi = optimizer.activeRobustChi2();
        // From 100 to 99.95 the gain is about 0.0005, which stops at a threshold of 0.001; from
        // 100 to 90 it is about 0.11 and the run goes on.
        const double gain = (last_chi_ - chi) / chi;
        last_chi_ = chi;
        // A negative or NaN gain never stops.
        if (gain >= 0.0 && gain < gain_threshold_) {
            setOptimizerStopFlag(optimizer, true);
            stopped_by_action_ = true;
        }
    } else {
        setOptimizerStopFlag(optimizer, true);
        stopped_by_action_ = true;
    }
    return this;
}

} // namespace optimize
} // namespace vslam
