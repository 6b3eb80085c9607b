// The graph optimiser beside its yardsticks, in one run: a dense Levenberg-Marquardt for
// small problems, Ceres (sparse Schur, Huber) for a large equirectangular bundle
// adjustment. Prints time per iteration and final cost side by side.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include <ceres/ceres.h>
#include <ceres/rotation.h>

#include "ceres_equirect.h"
#include "dense_lm.h"
#include "graph/robust_kernel.h"
#include "graph/sparse_optimizer.h"
#include "optimize/internal/landmark_vertex.h"
#include "optimize/internal/se3/pose_opt_edges.h"
#include "optimize/internal/se3/reproj_edges.h"
#include "optimize/internal/se3/shot_vertex.h"
#include "test_problems.h"

using namespace vslam;
using namespace vslam::graph;
using namespace vslam::optimize::internal;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Common form for all solvers: mean time per iteration, the full robust cost without a factor of
// one half, and the number of iterations run.
struct run_figures {
    double ms_per_iteration;
    double cost;
    int iterations;
};

// Only optimize() is timed; building the active set happens before the clock starts. The graph is
// left at the optimised estimates.
run_figures run_ours(SparseOptimizer& opt, int iterations) {
    opt.initializeOptimization();
    const auto t0 = std::chrono::steady_clock::now();
    const int ran = opt.optimize(iterations);
    const double s = seconds_since(t0);
    // Errors are computed again before the robust sum is read, so the cost belongs to the
    // estimates optimize() left behind.
    opt.computeActiveErrors();
    // The lower bound of 1 avoids a division by zero when no iteration ran.
    return {1e3 * s / std::max(ran, 1), opt.activeRobustChi2(), ran};
}

run_figures run_dense(SparseOptimizer& opt, int iterations) {
    // dense_lm reads the active edges in its constructor, so the active set has to exist by then.
    opt.initializeOptimization();
    const testing::dense_lm_result r = testing::dense_lm(opt).run(iterations);
    return {1e3 * r.seconds / std::max(r.iterations, 1), r.cost, r.iterations};
}

void print_row(const char* name, const run_figures& ours, const char* yardstick, const run_figures& theirs) {
    std::printf("%-40s ours %9.3f ms/it  cost %.6e  (%d it) | %s %9.3f ms/it  cost %.6e  (%d it)\n", name,
                ours.ms_per_iteration, ours.cost, ours.iterations, yardstick, theirs.ms_per_iteration, theirs.cost,
                theirs.iterations);
}

// One pose against 500 fixed points, 1 px noise, 5 % gross outliers, Huber kernels.
void build_pose_problem(SparseOptimizer& opt) {
    // The fixed seed makes every call build the same problem, so two graphs can be given to two
    // solvers and their costs compared.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::normal_distribution<double> noise(0.0, 1.0);
    auto* v = new se3::shot_vertex();
    v->setId(0);
    Vector6d d;
    d << 0.02, -0.01, 0.015, 0.05, -0.04, 0.03;
    // The measurements below are projected without any pose, so the true pose is the identity and
    // this small offset is the error to be removed.
    v->setEstimate(SE3Quat::exp(d));
    opt.addVertex(v);
    for (int i = 0; i < 500; ++i) {
        // Depths lie between 3 and 7, so the division by z in the projection stays well away from
        // zero.
        const Eigen::Vector3d pw(2.0 * unit(rng), 1.5 * unit(rng), 5.0 + 2.0 * unit(rng));
        auto* e = new se3::mono_perspective_pose_opt_edge();
        e->fx_ = e->fy_ = 400.0;
        e->cx_ = 320.0;
        e->cy_ = 240.0;
        e->pos_w_ = pw;
        Eigen::Vector2d m(400.0 * pw.x() / pw.z() + 320.0 + noise(rng), 400.0 * pw.y() / pw.z() + 240.0 + noise(rng));
        // Every twentieth point is disturbed, 25 of the 500, by up to 40 pixels on each axis on
        // top of the noise.
        if (i % 20 == 0) {
            m += Eigen::Vector2d(40.0 * unit(rng), 40.0 * unit(rng));
        }
        e->setMeasurement(m);
        e->setVertex(0, v);
        auto* k = new RobustKernelHuber();
        k->setDelta(std::sqrt(5.99146));
        e->setRobustKernel(k);
        opt.addEdge(e);
    }
}

// The solver-neutral form of the problem: start values and pixels, with observations naming poses
// and points by index. Both large runs read the same instance and copy from it, so neither sees
// the other's result.
struct large_ba {
    std::vector<SE3Quat, Eigen::aligned_allocator<SE3Quat>> start_poses;
    std::vector<Eigen::Vector3d, Eigen::aligned_allocator<Eigen::Vector3d>> start_points;
    struct observation {
        int pose;
        int point;
        Eigen::Vector2d pixel;
    };
    std::vector<observation> observations;
};

// 300 panoramic views along a path, 100 points around each, seen by the views within 4.
large_ba make_large_ba(int num_poses, int points_per_pose) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::normal_distribution<double> noise(0.0, 0.5);
    const double cols = 1920.0;
    const double rows = 960.0;
    large_ba b;
    std::vector<SE3Quat, Eigen::aligned_allocator<SE3Quat>> truth;
    for (int k = 0; k < num_poses; ++k) {
        Vector6d t;
        t << 0.0, 0.3 * std::sin(0.05 * k), 0.0, 0.0, 0.0, 0.0;
        const SE3Quat rot = SE3Quat::exp(t);
        const Eigen::Vector3d centre(0.25 * k, 0.1 * std::sin(0.1 * k), 0.5 * std::cos(0.03 * k));
        // Poses map world to camera, so the translation is -R c, which sends the centre c to the
        // origin. The point loop below gets the centre back from the inverse.
        truth.emplace_back(rot.rotation(), -(rot.rotation() * centre));
        Vector6d d;
        d << 0.01 * unit(rng), 0.01 * unit(rng), 0.01 * unit(rng), 0.03 * unit(rng), 0.03 * unit(rng),
            0.03 * unit(rng);
        // Pose 0 starts at its true value because both solvers hold it constant; an error there
        // could not be corrected.
        b.start_poses.push_back(k == 0 ? truth[0] : SE3Quat::exp(d) * truth[k]);
    }
    for (int k = 0; k < num_poses; ++k) {
        const Eigen::Vector3d centre = truth[k].inverse().translation();
        for (int j = 0; j < points_per_pose; ++j) {
            const Eigen::Vector3d dir = Eigen::Vector3d(unit(rng), 0.7 * unit(rng), unit(rng)).normalized();
            // The distance from the centre runs from 3 to 8, since 0.5 + 0.5 * unit lies between 0
            // and 1.
            const Eigen::Vector3d pw = centre + (3.0 + 5.0 * (0.5 + 0.5 * unit(rng))) * dir;
            const int id = static_cast<int>(b.start_points.size());
            b.start_points.push_back(pw + 0.05 * Eigen::Vector3d(unit(rng), unit(rng), unit(rng)));
            // The window is clipped at both ends of the path: view 0 has 5 observers, a middle
            // view 9. For 300 views that makes 2680 view pairs, and with 100 points each 268000
            // observations.
            for (int o = std::max(0, k - 4); o <= std::min(num_poses - 1, k + 4); ++o) {
                const Eigen::Vector3d pc = truth[o].map(pw);
                // Longitude and latitude are scaled to the image, the same formula as in the Ceres
                // residual. A point straight ahead falls on (960, 480), and one with positive y
                // falls in the lower half.
                Eigen::Vector2d px(cols * (std::atan2(pc.x(), pc.z()) / (2.0 * M_PI) + 0.5),
                                   rows * (std::asin(pc.y() / pc.norm()) / M_PI + 0.5));
                px += Eigen::Vector2d(noise(rng), noise(rng));
                b.observations.push_back({o, id, px});
            }
        }
    }
    return b;
}

run_figures run_large_ours(const large_ba& b, int iterations) {
    SparseOptimizer opt;
    std::vector<se3::shot_vertex*> shots;
    for (std::size_t k = 0; k < b.start_poses.size(); ++k) {
        auto* v = new se3::shot_vertex();
        v->setId(static_cast<int>(k));
        v->setEstimate(b.start_poses[k]);
        v->setFixed(k == 0);
        opt.addVertex(v);
        shots.push_back(v);
    }
    std::vector<landmark_vertex*> points;
    for (std::size_t j = 0; j < b.start_points.size(); ++j) {
        auto* v = new landmark_vertex();
        // Point ids continue after the pose ids, so with 300 poses the first point gets id 300 and
        // no id occurs twice in the graph.
        v->setId(static_cast<int>(b.start_poses.size() + j));
        v->setEstimate(b.start_points[j]);
        v->setMarginalized(true);
        opt.addVertex(v);
        points.push_back(v);
    }
    for (const auto& o : b.observations) {
        auto* e = new se3::equirectangular_reproj_edge();
        e->cols = 1920.0;
        e->rows = 960.0;
        e->setMeasurement(o.pixel);
        // The landmark goes in slot 0 and the pose in slot 1, the reverse of the block order used
        // for Ceres.
        e->setVertex(0, points[o.point]);
        e->setVertex(1, shots[o.pose]);
        auto* k = new RobustKernelHuber();
        k->setDelta(std::sqrt(5.99146));
        e->setRobustKernel(k);
        opt.addEdge(e);
    }
    return run_ours(opt, iterations);
}

// Solves the same problem with Ceres and reports the name of its sparse library through
// solver_name. The poses become blocks of six doubles, angle-axis first and then translation, the
// layout the residual expects.
run_figures run_large_ceres(const large_ba& b, int iterations, std::string& solver_name) {
    // Ceres keeps pointers into this array and the points array, so both get their full size
    // before any block is added and must not reallocate until the solve is over.
    std::vector<double> cameras(6 * b.start_poses.size());
    for (std::size_t k = 0; k < b.start_poses.size(); ++k) {
        const Eigen::AngleAxisd aa(b.start_poses[k].rotation());
        // For an identity rotation the angle is 0, so the product is the zero vector whatever the
        // axis.
        const Eigen::Vector3d r = aa.angle() * aa.axis();
        for (int i = 0; i < 3; ++i) {
            cameras[6 * k + i] = r(i);
            cameras[6 * k + 3 + i] = b.start_poses[k].translation()(i);
        }
    }
    std::vector<double> points(3 * b.start_points.size());
    for (std::size_t j = 0; j < b.start_points.size(); ++j) {
        for (int i = 0; i < 3; ++i) {
            points[3 * j + i] = b.start_points[j](i);
        }
    }
    ceres::Problem problem;
    // Ceres minimises half the sum of rho(squared residual): its Huber with the same width
    // gives half our robust chi-square.
    for (const auto& o : b.observations) {
        // The sizes 2, 6 and 3 stand for the residual, camera and point blocks and must match the
        // operator's indexing. By default the problem takes ownership of the cost and loss
        // objects, so they are not deleted here.
        auto* cost = new ceres::AutoDiffCostFunction<vslam_test::equirect_residual, 2, 6, 3>(
            new vslam_test::equirect_residual(o.pixel.x(), o.pixel.y(), 1920.0, 960.0));
        problem.AddResidualBlock(cost, new ceres::HuberLoss(std::sqrt(5.99146)), &cameras[6 * o.pose],
                                 &points[3 * o.point]);
    }
    // This matches setFixed on pose 0 in the other solver; otherwise the two would not solve the
    // same problem.
    problem.SetParameterBlockConstant(&cameras[0]);
    ceres::Solver::Options options;
    options.linear_solver_type = ceres::SPARSE_SCHUR;
    options.max_num_iterations = iterations;
    options.num_threads = 1;
    // Zero tolerances keep Ceres from stopping early on small progress, so it uses the iteration
    // budget and the time per iteration is averaged over more steps.
    options.function_tolerance = 0.0;
    options.gradient_tolerance = 0.0;
    options.parameter_tolerance = 0.0;
    options.minimizer_progress_to_stdout = false;
    options.logging_type = ceres::SILENT;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    solver_name = ceres::SparseLinearAlgebraLibraryTypeToString(options.sparse_linear_algebra_library_type);
    // Ceres lists the initial evaluation as iteration 0, so 11 entries mean 10 steps.
    const int its = static_cast<int>(summary.iterations.size()) - 1;
    // The total time covers Ceres's preprocessing as well as its minimizer. Doubling the final
    // cost undoes the factor of one half.
    return {1e3 * summary.total_time_in_seconds / std::max(its, 1), 2.0 * summary.final_cost, its};
}

} // namespace

int main() {
    constexpr int iterations = 10;
    {
        // Each solver moves the vertices it works on, so each gets its own graph with identical
        // contents. This also makes the order in which the two arguments of print_row are
        // evaluated irrelevant to the costs.
        SparseOptimizer a;
        build_pose_problem(a);
        SparseOptimizer b;
        build_pose_problem(b);
        print_row("pose optimisation (1 pose, 500 points)", run_ours(a, iterations), "dense LM", run_dense(b, iterations));
    }
    {
        SparseOptimizer a;
        testing::make_pinhole_ba(a, 5, 200, true, 5);
        SparseOptimizer b;
        testing::make_pinhole_ba(b, 5, 200, true, 5);
        print_row("BA (5 poses, 200 points)", run_ours(a, iterations), "dense LM", run_dense(b, iterations));
    }
    {
        const large_ba b = make_large_ba(300, 100);
        std::printf("equirectangular BA: 300 poses, %zu points, %zu observations, Huber\n", b.start_points.size(),
                    b.observations.size());
        const run_figures ours = run_large_ours(b, iterations);
        std::string solver;
        // The run fills in the solver string, so it must come before the row label is put
        // together.
        const run_figures theirs = run_large_ceres(b, iterations, solver);
        const std::string name = "Ceres SPARSE_SCHUR (" + solver + ")";
        print_row("BA (300 poses, 30000 points)", ours, name.c_str(), theirs);
    }
    return 0;
}
