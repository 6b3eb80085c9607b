#pragma once

#include "graph/hyper_graph_action.h"

namespace vslam {
namespace optimize {

// Stops a run once the relative decrease of the active robust chi-square falls below the
// gain threshold; remembers whether the last stop was its own.
class terminate_action final : public graph::SparseOptimizerTerminateAction {
public:
    ~terminate_action() override;
    graph::HyperGraphAction* operator()(graph::SparseOptimizer& optimizer, int iteration) override;

    bool stopped_by_action_ = false;
};

} // namespace optimize
} // namespace vslam
