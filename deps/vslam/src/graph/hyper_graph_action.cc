/*
 * Forwards a terminate action's request to the optimiser, which tests the flag before each
 * iteration.
 */
#include "graph/hyper_graph_action.h"

#include "graph/sparse_optimizer.h"

namespace vslam {
namespace graph {

void SparseOptimizerTerminateAction::setOptimizerStopFlag(SparseOptimizer& optimizer, bool stop) {
    optimizer.setStopFlag(stop);
}

} // namespace graph
} // namespace vslam
