#pragma once

#include <limits>

namespace vslam {
namespace graph {

class SparseOptimizer;

// Called by the optimiser with -1 at the start of each run and with the iteration index
// after each iteration. The optimiser does not own its actions.
class HyperGraphAction {
public:
    virtual ~HyperGraphAction() = default;
    virtual HyperGraphAction* operator()(SparseOptimizer& optimizer, int iteration) = 0;
};

// The settings a convergence test keeps between iterations.
class SparseOptimizerTerminateAction : public HyperGraphAction {
public:
    double gainThreshold() const { return gain_threshold_; }
    void setGainThreshold(double threshold) { gain_threshold_ = threshold; }
    int maxIterations() const { return max_iterations_; }
    void setMaxIterations(int max_iterations) { max_iterations_ = max_iterations; }

protected:
    // Raises or lowers the optimiser's stop flag (the caller's flag when it gave one).
    static void setOptimizerStopFlag(SparseOptimizer& optimizer, bool stop);

    double gain_threshold_ = 1e-6;
    double last_chi_ = 0.0;
    int max_iterations_ = std::numeric_limits<int>::max();
};

} // namespace graph
} // namespace vslam
