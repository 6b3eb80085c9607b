/*
 * Each builder draws a ground truth, derives noisy measurements from it, and adds the vertices
 * with start estimates off the truth before the edges that join them. One generator per call feeds
 * the whole graph, so adding, dropping or reordering a draw changes what follows it, and with it
 * the numbers the tests' bounds are held against. The objects are created with new and handed to
 * the optimizer; the returned pointers serve to inspect or alter the graph.
 */
#pragma once

// Small graphs shared by the optimiser's tests and benchmark: a curve fit, a bundle
// adjustment of pinhole views and a Sim3 pose graph, each from a fixed seed.

#include <cmath>
#include <random>

#include <Eigen/Core>

#include "graph/sparse_optimizer.h"
#include "optimize/internal/landmark_vertex.h"
#include "optimize/internal/se3/reproj_edges.h"
#include "optimize/internal/se3/shot_vertex.h"
#include "optimize/internal/sim3/graph_opt_edge.h"
#include "optimize/internal/sim3/shot_vertex.h"

namespace vslam {
namespace graph {
namespace testing {

// A plain number with an additive update.
class scalar_vertex final : public BaseVertex<1, double> {
public:
    scalar_vertex() { estimate_ = 0.0; }
    bool read(std::istream&) override { return false; }
    bool write(std::ostream&) const override { return false; }

protected:
    void oplusImpl(double* update) override { estimate_ += update[0]; }
    void setToOriginImpl() override { estimate_ = 0.0; }
};

// y = exp(a x^2 + b x + c); the edge keeps the default numeric Jacobian.
class curve_vertex final : public BaseVertex<3, Eigen::Vector3d> {
public:
    curve_vertex() { estimate_.setZero(); }
    bool read(std::istream&) override { return false; }
    bool write(std::ostream&) const override { return false; }

protected:
    void oplusImpl(double* update) override { estimate_ += Eigen::Map<const Eigen::Vector3d>(update); }
    void setToOriginImpl() override { estimate_.setZero(); }
};

class curve_edge final : public BaseUnaryEdge<1, double, curve_vertex> {
public:
    explicit curve_edge(double x) : x_(x) {}
    void computeError() override {
        const Eigen::Vector3d& p = static_cast<const curve_vertex*>(vertex(0))->estimate();
        error_(0) = measurement_ - std::exp(p(0) * x_ * x_ + p(1) * x_ + p(2));
    }
    bool read(std::istream&) override { return false; }
    bool write(std::ostream&) const override { return false; }

private:
    double x_;
};

inline curve_vertex* make_curve_fit(SparseOptimizer& opt, int num_points, unsigned int seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.02);
    auto* v = new curve_vertex();
    v->setId(0);
    opt.addVertex(v);
    for (int i = 0; i < num_points; ++i) {
        // Spreads x evenly over [-1, 1], ends included: 60 points are 2 / 59 apart. At least two
        // points are needed, since one would divide zero by zero.
        const double x = -1.0 + 2.0 * i / (num_points - 1);
        auto* e = new curve_edge(x);
        e->setMeasurement(std::exp(0.3 * x * x - 0.5 * x + 1.0) + noise(rng));
        e->setVertex(0, v);
        opt.addEdge(e);
    }
    return v;
}

// shots[i] belongs to true_poses[i] and points[j] to true_points[j]. The vertices live in the
// graph, so a pointer is of no use once its vertex is removed.
struct ba_problem {
    std::vector<optimize::internal::se3::shot_vertex*> shots;
    std::vector<optimize::internal::landmark_vertex*> points;
    std::vector<SE3Quat, Eigen::aligned_allocator<SE3Quat>> true_poses;
    std::vector<Eigen::Vector3d, Eigen::aligned_allocator<Eigen::Vector3d>> true_points;
};

// Views along x looking down +z at points 4 to 8 m away, 0.5 px noise; the first view
// is fixed, the others and the points start perturbed.
inline ba_problem make_pinhole_ba(SparseOptimizer& opt, int num_shots, int num_points, bool marginalize,
                                  unsigned int seed) {
    using namespace optimize::internal;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::normal_distribution<double> pixel_noise(0.0, 0.5);
    ba_problem p;
    int id = 0;
    for (int i = 0; i < num_shots; ++i) {
        const Eigen::Vector3d omega(0.02 * unit(rng), 0.05 * unit(rng), 0.02 * unit(rng));
        const Eigen::Vector3d centre(0.3 * i, 0.05 * unit(rng), 0.05 * unit(rng));
        Vector6d tangent;
        tangent << omega, Eigen::Vector3d::Zero();
        const SE3Quat rot = SE3Quat::exp(tangent);
        // World to camera: the centre c must map to the origin, hence the translation -R c.
        const SE3Quat pose(rot.rotation(), -(rot.rotation() * centre));
        p.true_poses.push_back(pose);
        auto* v = new se3::shot_vertex();
        v->setId(id++);
        if (i == 0) {
            v->setEstimate(pose);
            // Held at its true pose, it anchors position and orientation; the overall scale stays
            // free unless a caller fixes something more.
            v->setFixed(true);
        } else {
            Vector6d d;
            d << 0.01 * unit(rng), 0.01 * unit(rng), 0.01 * unit(rng), 0.05 * unit(rng), 0.05 * unit(rng),
                0.05 * unit(rng);
            // Multiplied from the left, the offset acts in the camera frame: up to 0.01 rad and
            // 0.05 m on each axis.
            v->setEstimate(SE3Quat::exp(d) * pose);
        }
        opt.addVertex(v);
        p.shots.push_back(v);
    }
    for (int j = 0; j < num_points; ++j) {
        const Eigen::Vector3d pw(0.3 * num_shots * 0.5 + 2.5 * unit(rng), 1.5 * unit(rng), 6.0 + 2.0 * unit(rng));
        p.true_points.push_back(pw);
        auto* v = new landmark_vertex();
        v->setId(id++);
        // Draws no random number, so both settings give the same graph for one seed and differ
        // only in how the solver treats the points.
        v->setMarginalized(marginalize);
        v->setEstimate(pw + 0.05 * Eigen::Vector3d(unit(rng), unit(rng), unit(rng)));
        opt.addVertex(v);
        p.points.push_back(v);
        for (int i = 0; i < num_shots; ++i) {
            // Uses the true pose, not the displaced estimate, so the optimum lies near the truth.
            const Eigen::Vector3d pc = p.true_poses[i].map(pw);
            auto* e = new se3::mono_perspective_reproj_edge();
            e->fx = 400.0;
            e->fy = 400.0;
            e->cx = 320.0;
            e->cy = 240.0;
            // For a point at (1, 0.5, 5) in the camera this is 400 * 0.2 + 320 = 400 and 400 * 0.1
            // + 240 = 280, before noise.
            e->setMeasurement(Eigen::Vector2d(400.0 * pc(0) / pc(2) + 320.0 + pixel_noise(rng),
                                              400.0 * pc(1) / pc(2) + 240.0 + pixel_noise(rng)));
            // Vertex 0 is the point and vertex 1 the view, an order that tests adding such edges
            // by hand have to keep. Each point gets an edge to each view, with no test against
            // image borders.
            e->setVertex(0, v);
            e->setVertex(1, p.shots[i]);
            opt.addEdge(e);
        }
    }
    return p;
}

// A ring of keyframes with drifting scale, consecutive and skip edges; the first is fixed.
inline std::vector<optimize::internal::sim3::shot_vertex*> make_sim3_pose_graph(SparseOptimizer& opt, int count,
                                                                                unsigned int seed) {
    using namespace optimize::internal;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<Sim3, Eigen::aligned_allocator<Sim3>> truth;
    std::vector<sim3::shot_vertex*> vertices;
    for (int i = 0; i < count; ++i) {
        const double angle = 2.0 * M_PI * i / count;
        Vector7d t;
        // Rotation about y comes first, then translation, then the logarithm of the scale: in a
        // ring of 20 the last keyframe has scale exp(0.38), about 1.46.
        t << 0.0, angle, 0.0, 3.0 * std::cos(angle), 0.2 * unit(rng), 3.0 * std::sin(angle), 0.02 * i;
        truth.push_back(Sim3::exp(t));
        auto* v = new sim3::shot_vertex();
        v->setId(i);
        if (i == 0) {
            v->setEstimate(truth[0]);
            v->setFixed(true);
        } else {
            Vector7d d;
            d << 0.05 * unit(rng), 0.05 * unit(rng), 0.05 * unit(rng), 0.2 * unit(rng), 0.2 * unit(rng),
                0.2 * unit(rng), 0.05 * unit(rng);
            v->setEstimate(Sim3::exp(d) * truth[i]);
        }
        opt.addVertex(v);
        vertices.push_back(v);
    }
    auto connect = [&](int i, int j) {
        Vector7d n;
        for (int k = 0; k < 7; ++k) {
            n(k) = 0.01 * unit(rng);
        }
        auto* e = new sim3::graph_opt_edge();
        // The relative motion takes coordinates of keyframe i to those of j, so the vertex order
        // below must match.
        e->setMeasurement(Sim3::exp(n) * truth[j] * truth[i].inverse());
        e->setVertex(0, vertices[i]);
        e->setVertex(1, vertices[j]);
        opt.addEdge(e);
    };
    for (int i = 0; i < count; ++i) {
        connect(i, (i + 1) % count);
        // The remainder closes the ring: of 20, keyframe 19 joins 0 and 2. A count of 3 would join
        // each keyframe to itself here.
        connect(i, (i + 3) % count);
    }
    return vertices;
}

} // namespace testing
} // namespace graph
} // namespace vslam
