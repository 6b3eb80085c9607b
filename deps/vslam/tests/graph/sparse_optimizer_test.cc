/*
 * Checks SparseOptimizer on small synthetic graphs whose right answer comes from elsewhere: a
 * dense Levenberg-Marquardt run, a second graph solved another way, or the parameters that
 * generated the data. A test builds its graph, calls initializeOptimization, then optimize, and
 * reads the estimates back through the pointers it kept. Comparisons between two optimizers rest
 * on the builders being seeded, so equal arguments give equal graphs. Costs come from errors
 * stored in the edges, hence computeActiveErrors before they are read.
 */
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dense_lm.h"
#include "graph/robust_kernel.h"
#include "graph/sparse_optimizer.h"
#include "test_problems.h"

using namespace vslam::graph;
using namespace vslam::graph::testing;

namespace {

struct problem_case {
    std::string name;
    std::function<void(SparseOptimizer&)> build;
};

// The seeds are fixed here, so calling build on two optimizers gives twin graphs with the same
// start, which the comparison with the dense solver needs.
std::vector<problem_case> problems() {
    return {
        {"curve fit", [](SparseOptimizer& opt) { make_curve_fit(opt, 60, 3); }},
        {"two-view BA", [](SparseOptimizer& opt) { make_pinhole_ba(opt, 2, 40, true, 5); }},
        {"Sim3 pose graph", [](SparseOptimizer& opt) { make_sim3_pose_graph(opt, 20, 7); }},
    };
}

// Records the iteration numbers it is called with; may raise the stop flag at one of them.
class recording_action final : public HyperGraphAction {
public:
    // Runs inside optimize, so calls shows when the optimizer invoked it. The join matters: the
    // flag is set before this returns, which makes the iteration where the run stops predictable
    // instead of a race.
    HyperGraphAction* operator()(SparseOptimizer& optimizer, int iteration) override {
        calls.push_back(iteration);
        if (iteration == stop_at && flag != nullptr) {
            // Raised from another thread, as an aborting caller would.
            std::thread([this] { flag->store(true); }).join();
        }
        (void)optimizer;
        return this;
    }
    std::vector<int> calls;
    // Lies below -1, the lowest index the tests expect, so an action left at the default raises no
    // flag.
    int stop_at = -100;
    std::atomic<bool>* flag = nullptr;
};

class log_edge final : public BaseUnaryEdge<1, double, scalar_vertex> {
public:
    void computeError() override {
        error_(0) = std::log(static_cast<const scalar_vertex*>(vertex(0))->estimate()) - measurement_;
    }
    bool read(std::istream&) override { return false; }
    bool write(std::ostream&) const override { return false; }
};

} // namespace

TEST(SparseOptimizer, ReachesTheDenseLevenbergMarquardtCost) {
    for (const auto& problem : problems()) {
        SparseOptimizer ours;
        problem.build(ours);
        ASSERT_TRUE(ours.initializeOptimization(0));
        ours.computeActiveErrors();
        const double start_cost = ours.activeRobustChi2();
        ours.optimize(200);
        ours.computeActiveErrors();
        const double our_cost = ours.activeRobustChi2();

        SparseOptimizer reference;
        problem.build(reference);
        reference.initializeOptimization(0);
        const dense_lm_result dense = dense_lm(reference).run(200);

        EXPECT_LT(our_cost, 0.5 * start_cost) << problem.name;
        EXPECT_NEAR(our_cost, dense.cost, 1e-8 * dense.cost) << problem.name;
    }
}

// Marginalised points take the Schur route, unmarginalised ones the full system, and both must
// reach the same estimates after the same number of steps. With 14 views, one of them fixed, 13
// poses of 6 parameters give the 78 unknowns below; with 2 views there are 6.
TEST(SparseOptimizer, SchurAndFullSolvesAgreeAndFixedVerticesStay) {
    // 2 views: dense reduced system; 14 views: sparse reduced system (78 unknowns).
    for (const int views : {2, 14}) {
        SparseOptimizer schur;
        const ba_problem a = make_pinhole_ba(schur, views, 60, true, 11);
        SparseOptimizer full;
        const ba_problem b = make_pinhole_ba(full, views, 60, false, 11);
        // The fixed first view leaves the overall scale free, as scaling the scene about its
        // centre changes no reprojection. A fixed point settles the scale, and also covers a fixed
        // vertex among the marginalised ones.
        a.points[3]->setFixed(true);
        b.points[3]->setFixed(true);
        const SE3Quat fixed_pose = a.shots[0]->estimate();
        const Eigen::Vector3d fixed_point = a.points[3]->estimate();
        ASSERT_TRUE(schur.initializeOptimization());
        ASSERT_TRUE(full.initializeOptimization());
        EXPECT_EQ(schur.optimize(8), 8);
        EXPECT_EQ(full.optimize(8), 8);
        for (int i = 0; i < views; ++i) {
            EXPECT_TRUE(a.shots[i]->estimate().to_homogeneous_matrix().isApprox(
                b.shots[i]->estimate().to_homogeneous_matrix(), 1e-8))
                << views << " views, shot " << i;
        }
        for (std::size_t j = 0; j < a.points.size(); ++j) {
            EXPECT_LT((a.points[j]->estimate() - b.points[j]->estimate()).norm(), 1e-7) << views << " views";
        }
        EXPECT_EQ(a.shots[0]->estimate().to_homogeneous_matrix(), fixed_pose.to_homogeneous_matrix());
        EXPECT_EQ(a.points[3]->estimate(), fixed_point);
        // Down to the pixel noise (0.5 px: chi2 0.5 per edge).
        schur.computeActiveErrors();
        EXPECT_LT(schur.activeChi2() / schur.activeEdges().size(), 0.6) << views << " views";
    }
}

TEST(SparseOptimizer, EdgesOfAnotherLevelDropOut) {
    SparseOptimizer clean;
    const ba_problem a = make_pinhole_ba(clean, 3, 30, true, 21);
    SparseOptimizer with_outliers;
    const ba_problem b = make_pinhole_ba(with_outliers, 3, 30, true, 21);
    // Gross outliers on level 1 must change nothing.
    for (int j = 0; j < 10; ++j) {
        auto* e = new vslam::optimize::internal::se3::mono_perspective_reproj_edge();
        e->fx = e->fy = 400.0;
        e->cx = 320.0;
        e->cy = 240.0;
        e->setMeasurement(Eigen::Vector2d(10.0 * j, 600.0 - 20.0 * j));
        e->setVertex(0, b.points[j]);
        // Alternates between views 1 and 2, the free ones, so an outlier that leaked into the
        // active set would move a pose.
        e->setVertex(1, b.shots[1 + j % 2]);
        e->setLevel(1);
        ASSERT_TRUE(with_outliers.addEdge(e));
    }
    clean.initializeOptimization(0);
    with_outliers.initializeOptimization(0);
    EXPECT_EQ(with_outliers.activeEdges().size(), clean.activeEdges().size());
    clean.optimize(10);
    with_outliers.optimize(10);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.shots[i]->estimate().to_homogeneous_matrix(), b.shots[i]->estimate().to_homogeneous_matrix());
    }
}

TEST(SparseOptimizer, HuberKernelWeighsDownOutliers) {
    Eigen::Vector3d rho;
    RobustKernelHuber huber;
    huber.setDelta(2.0);
    // The argument is a squared error, so the threshold is delta squared, 4. Below it rho holds
    // the value itself, slope 1 and second derivative 0.
    huber.robustify(3.0, rho);
    EXPECT_EQ(rho, Eigen::Vector3d(3.0, 1.0, 0.0));
    huber.robustify(4.0, rho); // the boundary is quadratic
    EXPECT_EQ(rho, Eigen::Vector3d(4.0, 1.0, 0.0));
    huber.robustify(25.0, rho);
    // Past the threshold the cost grows with the root: 2 * 2 * 5 - 4 = 16 instead of 25, with
    // slope 2 / 5 = 0.4.
    EXPECT_DOUBLE_EQ(rho(0), 2.0 * 5.0 * 2.0 - 4.0);
    EXPECT_DOUBLE_EQ(rho(1), 2.0 / 5.0);

    // A curve fit with three gross outliers: the kernel keeps the fit near the truth.
    double error[2];
    for (const bool robust : {false, true}) {
        SparseOptimizer opt;
        curve_vertex* v = make_curve_fit(opt, 60, 3);
        for (int k : {5, 20, 40}) {
            auto* e = static_cast<curve_edge*>(opt.edges()[k]);
            e->setMeasurement(e->measurement() + 3.0);
        }
        if (robust) {
            for (Edge* e : opt.edges()) {
                auto* kernel = new RobustKernelHuber();
                // This is 2.5 noise deviations: ordinary points mostly stay in the quadratic part,
                // while the shifted ones, some 60 deltas out, lose weight.
                kernel->setDelta(0.05);
                e->setRobustKernel(kernel);
            }
        }
        opt.initializeOptimization();
        opt.optimize(100);
        opt.computeActiveErrors();
        double expected = 0.0;
        for (Edge* e : opt.activeEdges()) {
            expected += e->robustChi2();
        }
        EXPECT_DOUBLE_EQ(opt.activeRobustChi2(), expected);
        error[robust ? 1 : 0] = (v->estimate() - Eigen::Vector3d(0.3, -0.5, 1.0)).norm();
    }
    EXPECT_LT(error[1], 0.05);
    // Without the kernel the fit must be clearly worse, which shows that the outliers are strong
    // enough to test anything.
    EXPECT_GT(error[0], 4.0 * error[1]);
}

TEST(SparseOptimizer, RemovingAVertexTakesItsEdges) {
    SparseOptimizer opt;
    const ba_problem p = make_pinhole_ba(opt, 3, 20, true, 31);
    const std::size_t edges = opt.edges().size();
    // 20 points in 3 views make 60 edges; the point takes its 3 along, leaving 57, and the single
    // edge removed below leaves 56.
    EXPECT_TRUE(opt.removeVertex(p.points[0]));
    EXPECT_EQ(opt.edges().size(), edges - 3);
    EXPECT_EQ(opt.vertex(p.shots.size()), nullptr);
    EXPECT_TRUE(opt.removeEdge(opt.edges().front()));
    EXPECT_EQ(opt.edges().size(), edges - 4);
    // A vertex the graph does not hold, or a duplicate id, is refused.
    auto* stranger = new vslam::optimize::internal::landmark_vertex();
    // Id 1 already belongs to the second view. Removal is refused too although that id exists in
    // the graph, so the vertex itself has to be checked and not just its id.
    stranger->setId(1);
    EXPECT_FALSE(opt.addVertex(stranger));
    EXPECT_FALSE(opt.removeVertex(stranger));
    auto* e = new vslam::optimize::internal::se3::mono_perspective_reproj_edge();
    e->setVertex(0, stranger);
    e->setVertex(1, p.shots[1]);
    EXPECT_FALSE(opt.addEdge(e));
    // The graph did not take over the refused objects, so the test still has to free them.
    delete e;
    delete stranger;
    ASSERT_TRUE(opt.initializeOptimization());
    EXPECT_GT(opt.optimize(5), 0);
}

TEST(SparseOptimizer, ActionsAndStopFlags) {
    // Actions get -1 and then every iteration index.
    {
        SparseOptimizer opt;
        make_curve_fit(opt, 20, 1);
        recording_action action;
        opt.addPostIterationAction(&action);
        opt.initializeOptimization();
        EXPECT_EQ(opt.optimize(3), 3);
        EXPECT_EQ(action.calls, (std::vector<int>{-1, 0, 1, 2}));
    }
    // A flag raised from another thread during iteration 2 ends the run after it.
    {
        SparseOptimizer opt;
        make_pinhole_ba(opt, 3, 20, true, 41);
        std::atomic<bool> stop{false};
        recording_action action;
        action.flag = &stop;
        action.stop_at = 2;
        opt.setForceStopFlag(&stop);
        opt.addPostIterationAction(&action);
        opt.initializeOptimization();
        // Iterations 0, 1 and 2 count as done: the flag prevents the next one and does not undo
        // the one it was raised in.
        EXPECT_EQ(opt.optimize(10), 3);
        EXPECT_EQ(action.calls, (std::vector<int>{-1, 0, 1, 2}));
    }
    // A flag already raised starts no run: no action, no iteration, estimates unchanged.
    {
        SparseOptimizer opt;
        curve_vertex* v = make_curve_fit(opt, 20, 1);
        std::atomic<bool> stop{true};
        recording_action action;
        opt.setForceStopFlag(&stop);
        opt.addPostIterationAction(&action);
        opt.initializeOptimization();
        EXPECT_EQ(opt.optimize(10), 0);
        EXPECT_TRUE(action.calls.empty());
        EXPECT_EQ(v->estimate(), Eigen::Vector3d::Zero());
    }
}

// At x = 1 the residual is -log(1e-3), about 6.9, and its slope is 1, so a full step would land
// near -5.9. The optimizer has to discard such a step, go back to the old estimate and try a
// shorter one, then carry on to the minimum at 1e-3.
TEST(SparseOptimizer, StepsWithNonFiniteCostAreRejected) {
    SparseOptimizer opt;
    auto* v = new scalar_vertex();
    v->setId(0);
    v->setEstimate(1.0);
    opt.addVertex(v);
    // The first Gauss-Newton step would go far below zero, where the log is NaN.
    auto* e = new log_edge();
    e->setMeasurement(std::log(1e-3));
    e->setVertex(0, v);
    opt.addEdge(e);
    opt.initializeOptimization();
    opt.optimize(200);
    EXPECT_TRUE(std::isfinite(v->estimate()));
    EXPECT_NEAR(v->estimate(), 1e-3, 1e-9);
}
