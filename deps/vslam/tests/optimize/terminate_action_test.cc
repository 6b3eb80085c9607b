/*
 * Drives the stop rule of the optimiser with chosen chi-square values instead of a real
 * optimisation. The edge turns a number held by the rig into an error, and the rig calls the
 * action by hand, first with iteration -1 as a reset and then once per value. The outcome is read
 * from the action's own flag and from the optimiser's stop state. The last test registers the
 * action with a real curve fit instead.
 */
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graph/sparse_optimizer.h"
#include "optimize/terminate_action.h"
#include "test_problems.h"

using namespace vslam;
using vslam::graph::testing::scalar_vertex;

namespace {

// An edge whose chi-square is whatever the test sets.
class set_chi2_edge final : public graph::BaseUnaryEdge<1, double, scalar_vertex> {
public:
    explicit set_chi2_edge(const double* chi2) : chi2_(chi2) {}
    // The error is the square root, so squaring it gives the set value back: a chi2 of 49 makes an
    // error of 7.
    void computeError() override { error_(0) = std::sqrt(*chi2_); }
    bool read(std::istream&) override { return false; }
    bool write(std::ostream&) const override { return false; }

private:
    const double* chi2_;
};

struct rig {
    rig() {
        auto* v = new scalar_vertex();
        v->setId(0);
        opt.addVertex(v);
        auto* e = new set_chi2_edge(&chi2);
        e->setVertex(0, v);
        opt.addEdge(e);
        opt.initializeOptimization();
        action.setGainThreshold(0.001);
    }
    // Feeds chi2 values for iterations 0, 1, ... after the reset call.
    void run(const std::vector<double>& sequence) {
        action(opt, -1);
        for (std::size_t i = 0; i < sequence.size(); ++i) {
            chi2 = sequence[i];
            action(opt, static_cast<int>(i));
        }
    }
    // The edge holds the address of this member, so a rig must not be copied or moved.
    double chi2 = 0.0;
    graph::SparseOptimizer opt;
    optimize::terminate_action action;
};

} // namespace

TEST(TerminateAction, StopsOnceTheGainFallsBelowTheThreshold) {
    // The gain is the drop divided by the new value: 100 to 50 gives 50 / 50 = 1, and 100 to 99.9
    // gives 0.1 / 99.9, about 0.001001.
    struct {
        std::vector<double> chi2;
        bool stops;
    } const cases[] = {
        {{100.0, 99.99}, true},   // gain 1e-4
        {{100.0, 50.0}, false},   // gain 1
        {{100.0, 120.0}, false},  // negative gain
        {{0.0, 0.0}, false},      // NaN gain
        {{5.0, 0.0}, false},      // infinite gain
        {{100.0, 99.9}, false},   // gain just above 1e-3
        {{100.0, 50.0, 49.99}, true},
    };
    for (const auto& c : cases) {
        rig r;
        r.run(c.chi2);
        std::string text;
        for (const double x : c.chi2) {
            text += std::to_string(x) + " ";
        }
        EXPECT_EQ(r.action.stopped_by_action_, c.stops) << text;
        EXPECT_EQ(r.opt.terminate(), c.stops) << text;
    }
}

TEST(TerminateAction, ResetsAtTheStartOfEveryRunAndUsesTheCallersFlag) {
    rig r;
    std::atomic<bool> external{false};
    r.opt.setForceStopFlag(&external);
    r.run({100.0, 99.99});
    EXPECT_TRUE(external.load());
    EXPECT_TRUE(r.action.stopped_by_action_);
    r.action(r.opt, -1);
    EXPECT_FALSE(external.load());
    EXPECT_FALSE(r.action.stopped_by_action_);

    // The iteration limit stops without reading the chi-square.
    r.action.setMaxIterations(2);
    // The gains here are 1 and 4, far above 0.001, so only the iteration limit can raise the flag.
    r.run({100.0, 50.0, 10.0});
    EXPECT_TRUE(r.action.stopped_by_action_);
}

TEST(TerminateAction, EndsARealRunEarly) {
    graph::SparseOptimizer opt;
    graph::testing::make_curve_fit(opt, 40, 2);
    optimize::terminate_action action;
    action.setGainThreshold(0.001);
    opt.addPostIterationAction(&action);
    opt.initializeOptimization();
    const int ran = opt.optimize(100);
    EXPECT_LT(ran, 100);
    EXPECT_TRUE(action.stopped_by_action_);
    // The next run starts again: the reset lowers the flag the action raised.
    EXPECT_GT(opt.optimize(100), 1);
}
