// Map refinement beside Ceres, in one run: the local bundle adjustment (10 local keyframes,
// 5 fixed, 3000 landmarks) and the essential-graph optimisation of a 300-keyframe loop.
// Prints the time per call of each, with the iterations and the result reached.

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include <ceres/ceres.h>
#include <spdlog/spdlog.h>
#include <ceres/rotation.h>
#include <yaml-cpp/yaml.h>

#include "ceres_equirect.h"
#include "drifted_loop.h"
#include "graph/sparse_optimizer.h"
#include "local_map.h"
#include "optimize/graph_optimizer.h"
#include "optimize/internal/sim3/graph_opt_edge.h"
#include "optimize/internal/sim3/shot_vertex.h"
#include "optimize/local_bundle_adjuster.h"

using namespace vslam;
using namespace vslam_test;

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Each measurement runs this often and keeps the smallest time, the one least disturbed by other
// load. The errors and iteration counts come from the last run.
constexpr int repeats = 3;

// ---- Local bundle adjustment ----

camera::equirectangular& ba_camera() {
    // Static, because the maps are built on a pointer to this camera and it has to outlive them.
    // pixel_residual_sq projects through the same object.
    static camera::equirectangular cam("bench", camera::color_order_t::Gray, 960, 480, 30);
    return cam;
}

// 15 keyframes; the last is the current one and is covisible with the 9 before it only, so
// keyframes 0-4 see its landmarks but stay fixed.
local_map make_ba_map() {
    // Every call has to give the same ids and observations, since ceres_local_ba applies sets
    // taken from one map to others built here.
    local_map_options opt;
    opt.num_keyframes = 15;
    opt.num_landmarks = 3000;
    opt.position_noise = 0.03;
    local_map m = make_local_map(&ba_camera(), opt);
    for (const auto& kf : m.keyframes) {
        // sets_of asks each covisible keyframe whether it is the spanning root, so the root has to
        // be set first.
        kf->graph_node_->set_spanning_root(m.keyframes[0]);
    }
    const auto& current = m.keyframes.back();
    for (int i = 0; i < 5; ++i) {
        // The link is removed from both ends, so that neither keyframe still lists the other. The
        // observations stay, and through them keyframes 0-4 still constrain the landmarks.
        current->graph_node_->erase_connection(m.keyframes[i]);
        m.keyframes[i]->graph_node_->erase_connection(current);
    }
    return m;
}

// Ids rather than pointers, so that the sets remain usable on another map from make_ba_map.
struct ba_sets {
    std::set<unsigned int> local_keyfrms;
    std::set<unsigned int> fixed_keyfrms;
    std::set<unsigned int> lms;
};

// Collects the problem in three steps: the current keyframe with its covisible ones, the landmarks
// these see, then every other keyframe observing those landmarks as fixed. Ids serve as positions
// in m.keyframes and m.landmarks, so the two must agree. Call it before optimising, while the map
// still has all its observations.
ba_sets sets_of(const local_map& m) {
    ba_sets s;
    const auto& current = m.keyframes.back();
    s.local_keyfrms.insert(current->id_);
    for (const auto& kf : current->graph_node_->get_covisibilities()) {
        if (!kf->graph_node_->is_spanning_root()) {
            s.local_keyfrms.insert(kf->id_);
        }
    }
    for (const unsigned int id : s.local_keyfrms) {
        for (const auto& lm : m.keyframes[id]->get_landmarks()) {
            if (lm) {
                s.lms.insert(lm->id_);
            }
        }
    }
    for (const unsigned int id : s.lms) {
        for (const auto& obs : m.landmarks[id]->get_observations()) {
            const unsigned int kf_id = obs.first.lock()->id_;
            // Whatever observes a local landmark without being local is fixed, so the two keyframe
            // sets never overlap and together hold every observer.
            if (!s.local_keyfrms.count(kf_id)) {
                s.fixed_keyfrms.insert(kf_id);
            }
        }
    }
    return s;
}

double pixel_residual_sq(const Eigen::Matrix4d& pose, const Eigen::Vector3d& pos_w, const cv::KeyPoint& kp) {
    Eigen::Vector2d px;
    float x_right = 0.0f;
    ba_camera().reproject_to_image(pose.block<3, 3>(0, 0), pose.block<3, 1>(0, 3), pos_w, px, x_right);
    Eigen::Vector2d e = px - Eigen::Vector2d(kp.pt.x, kp.pt.y);
    // Columns wrap around on a panorama. A prediction at 958 and a keypoint at 3 differ by 955,
    // more than 480, so 960 is subtracted and the error becomes -5 px.
    if (std::abs(e.x()) > ba_camera().cols_ / 2.0) {
        e.x() -= std::copysign(static_cast<double>(ba_camera().cols_), e.x());
    }
    return e.squaredNorm();
}

struct ceres_figures {
    // Starts huge so that the first run always replaces it in std::min.
    double ms = 1e30;
    int iterations = 0;
    double rms = 0.0;
};

// The local keyframes, fixed keyframes and local landmarks of a fresh map in Ceres, with
// our Huber width; full runs all 15 iterations.
ceres_figures ceres_local_ba(const ba_sets& sets, bool full) {
    ceres_figures f;
    for (int r = 0; r < repeats; ++r) {
        local_map m = make_ba_map();
        // The map is built before the clock starts, but copying it into Ceres blocks is timed,
        // because the adjuster also starts from the map in its timed call.
        const auto t0 = std::chrono::steady_clock::now();
        // Ceres keeps the raw addresses of these arrays. A std::map never moves its elements on
        // insertion, so the addresses stay valid while points is still growing; a growing vector
        // would break them.
        std::map<unsigned int, std::array<double, 6>> cameras;
        for (const auto& group : {sets.local_keyfrms, sets.fixed_keyfrms}) {
            for (const unsigned int id : group) {
                const Eigen::Matrix4d pose = m.keyframes[id]->get_pose_cw();
                const Eigen::AngleAxisd aa(Eigen::Matrix3d(pose.block<3, 3>(0, 0)));
                // Six numbers per camera: rotation axis times angle, then the translation. An
                // angle of zero gives a zero vector.
                const Eigen::Vector3d rv = aa.angle() * aa.axis();
                cameras[id] = {rv(0), rv(1), rv(2), pose(0, 3), pose(1, 3), pose(2, 3)};
            }
        }
        std::map<unsigned int, std::array<double, 3>> points;
        ceres::Problem problem;
        for (const unsigned int id : sets.lms) {
            const Eigen::Vector3d p = m.landmarks[id]->get_pos_in_world();
            // The reference is to the array stored in the map, not to a temporary, so the solver
            // updates points directly.
            auto& block = points[id] = {p(0), p(1), p(2)};
            for (const auto& obs : m.landmarks[id]->get_observations()) {
                const auto kf = obs.first.lock();
                const cv::KeyPoint& kp = kf->observation_.undistorted_keypoints_[obs.second];
                auto* cost = new ceres::AutoDiffCostFunction<equirect_residual, 2, 6, 3>(
                    new equirect_residual(kp.pt.x, kp.pt.y, ba_camera().cols_, ba_camera().rows_));
                // HuberLoss takes the width in pixels, hence the root: errors up to about 2.45 px
                // count quadratically, larger ones linearly. The problem takes ownership of the
                // cost and the loss. The camera lookup always finds an entry, since sets_of puts
                // every observer in one of the two sets.
                problem.AddResidualBlock(cost, new ceres::HuberLoss(std::sqrt(5.99146)), cameras[kf->id_].data(),
                                         block.data());
            }
        }
        for (const unsigned int id : sets.fixed_keyfrms) {
            // A block can be held constant only once the problem knows it, so this follows the
            // residuals. Each fixed keyframe observes at least one local landmark and has
            // therefore been added.
            problem.SetParameterBlockConstant(cameras[id].data());
        }
        ceres::Solver::Options options;
        options.linear_solver_type = ceres::SPARSE_SCHUR;
        // Equal to the 5 + 10 iterations given to our adjuster.
        options.max_num_iterations = 15;
        options.num_threads = 1;
        options.logging_type = ceres::SILENT;
        if (full) {
            // Ceres stops when one of these three tests is met; at zero, small progress no longer
            // ends the run early.
            options.function_tolerance = 0.0;
            options.gradient_tolerance = 0.0;
            options.parameter_tolerance = 0.0;
        }
        ceres::Solver::Summary summary;
        ceres::Solve(options, &problem, &summary);
        f.ms = std::min(f.ms, ms_since(t0));
        // The summary also has an entry for the starting point, so 16 entries mean 15 iterations.
        f.iterations = static_cast<int>(summary.iterations.size()) - 1;

        // Computed after the clock is read and without the Huber loss, by the same function as for
        // our result, so both RMS values are comparable.
        double sum = 0.0;
        int n = 0;
        for (const unsigned int id : sets.lms) {
            const auto& p = points[id];
            for (const auto& obs : m.landmarks[id]->get_observations()) {
                const auto kf = obs.first.lock();
                const auto& c = cameras[kf->id_];
                const Eigen::Vector3d rv(c[0], c[1], c[2]);
                Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
                // A zero vector has no axis to normalise; the pose then keeps its identity
                // rotation.
                if (rv.norm() > 0.0) {
                    pose.block<3, 3>(0, 0) = Eigen::AngleAxisd(rv.norm(), rv.normalized()).toRotationMatrix();
                }
                pose.block<3, 1>(0, 3) = Eigen::Vector3d(c[3], c[4], c[5]);
                sum += pixel_residual_sq(pose, Eigen::Vector3d(p[0], p[1], p[2]),
                                         kf->observation_.undistorted_keypoints_[obs.second]);
                // Each observation adds two coordinates, so the RMS is per coordinate: errors of
                // (3, 4) px everywhere give sqrt(25 / 2) = 3.54, not 5.
                n += 2;
            }
        }
        f.rms = std::sqrt(sum / n);
    }

    return f;
}

void bench_local_ba() {
    const optimize::local_bundle_adjuster adjuster(YAML::Node(), 5, 10);
    double ours_ms = 1e30;
    double ours_rms = 0.0;
    ba_sets sets;
    for (int r = 0; r < repeats; ++r) {
        local_map m = make_ba_map();
        // Taken before the optimiser changes the map. The sets of the last run also define the
        // Ceres problem below.
        sets = sets_of(m);
        const auto t0 = std::chrono::steady_clock::now();
        adjuster.optimize(m.map_db.get(), m.keyframes.back(), nullptr);
        ours_ms = std::min(ours_ms, ms_since(t0));
        double sum = 0.0;
        int n = 0;
        for (const unsigned int id : sets.lms) {
            // Only observations still present after the call are counted, whereas the Ceres figure
            // covers all those of a fresh map.
            for (const auto& obs : m.landmarks[id]->get_observations()) {
                const auto kf = obs.first.lock();
                sum += pixel_residual_sq(kf->get_pose_cw(), m.landmarks[id]->get_pos_in_world(),
                                         kf->observation_.undistorted_keypoints_[obs.second]);
                n += 2;
            }
        }
        ours_rms = std::sqrt(sum / n);
    }

    const auto early = ceres_local_ba(sets, false);
    const auto full = ceres_local_ba(sets, true);
    std::printf("local bundle adjustment: %zu local keyframes, %zu fixed, %zu landmarks\n", sets.local_keyfrms.size(),
                sets.fixed_keyfrms.size(), sets.lms.size());
    std::printf("  %-44s %9.1f ms per call  (5 + 10 iterations, outliers dropped between)  RMS %.3f px\n",
                "ours (local_bundle_adjuster::optimize)", ours_ms, ours_rms);
    std::printf("  %-44s %9.1f ms per call  (%d iterations, Huber, default tolerances)  RMS %.3f px\n",
                "Ceres SPARSE_SCHUR, same problem", early.ms, early.iterations, early.rms);
    std::printf("  %-44s %9.1f ms per call  (%d iterations, Huber, no early stop)  RMS %.3f px\n",
                "Ceres SPARSE_SCHUR, same problem", full.ms, full.iterations, full.rms);
}

// ---- Essential graph ----

// The error of a Sim3 pose-graph edge, log-free in translation: rotation vector, translation
// and log scale of measurement * S_i * S_j^-1. Quaternions in Ceres order (w, x, y, z).
struct sim3_edge_residual {
    // The measurement of one edge. The residual is zero when it equals S_j * S_i^-1, so i and j
    // cannot be exchanged.
    double mq[4];
    double mt[3];
    double ms;

    template <typename T>
    bool operator()(const T* qi, const T* ti, const T* lsi, const T* qj, const T* tj, const T* lsj, T* r) const {
        // Scales are stored as logarithms, so any step of the solver gives a positive scale. The
        // ceres:: functions and the T(...) conversions let the same code run on doubles and on the
        // types that carry derivatives.
        const T si = ceres::exp(lsi[0]);
        const T sj = ceres::exp(lsj[0]);
        // The conjugate is the inverse only for a unit quaternion, which the manifold set on these
        // blocks preserves.
        const T qj_inv[4] = {qj[0], -qj[1], -qj[2], -qj[3]};
        T tmp[3];
        ceres::UnitQuaternionRotatePoint(qj_inv, tj, tmp);
        // The translation of S_j^-1 is -(R_j^-1 * t_j) / s_j; tmp is free for reuse afterwards.
        const T tj_inv[3] = {-tmp[0] / sj, -tmp[1] / sj, -tmp[2] / sj};
        T qa[4];
        ceres::QuaternionProduct(qi, qj_inv, qa);
        ceres::UnitQuaternionRotatePoint(qi, tj_inv, tmp);
        // With the rotation qa and scale sa, this completes S_i * S_j^-1, onto which the
        // measurement is applied next.
        const T ta[3] = {si * tmp[0] + ti[0], si * tmp[1] + ti[1], si * tmp[2] + ti[2]};
        const T sa = si / sj;
        const T m[4] = {T(mq[0]), T(mq[1]), T(mq[2]), T(mq[3])};
        T qe[4];
        ceres::QuaternionProduct(m, qa, qe);
        ceres::UnitQuaternionRotatePoint(m, ta, tmp);
        ceres::QuaternionToAngleAxis(qe, r);
        for (int k = 0; k < 3; ++k) {
            r[3 + k] = T(ms) * tmp[k] + T(mt[k]);
        }
        // Zero when the scales agree: with s_i = 2, s_j = 1 and a measured 0.5, the product is 1
        // and its logarithm 0.
        r[6] = ceres::log(T(ms) * sa);
        return true;
    }
};

// Rotation, translation and scale are separate blocks because only the quaternion needs a
// manifold.
struct sim3_block {
    double q[4];
    double t[3];
    double log_s;
};

void bench_essential_graph() {
    constexpr int num_keyframes = 300;
    // Each run needs a new loop, since solving moves the keyframes away from the drifted start.
    const auto make_loop = [] { return drifted_loop(num_keyframes, 5.0, 1.05); };

    double ours_ms = 1e30;
    std::pair<double, double> ours_errors;
    std::size_t num_edges = 0;
    for (int r = 0; r < repeats; ++r) {
        auto loop = make_loop();
        const auto t0 = std::chrono::steady_clock::now();
        loop.optimize(false);
        ours_ms = std::min(ours_ms, ms_since(t0));
        ours_errors = loop.worst_errors();
    }

    double ceres_ms = 1e30;
    int ceres_iterations = 0;
    std::pair<double, double> ceres_errors;
    for (int r = 0; r < repeats; ++r) {
        auto loop = make_loop();
        const auto t0 = std::chrono::steady_clock::now();
        // The same vertices, starts and edges as ours.
        graph::SparseOptimizer graph;
        optimize::graph_optimizer(false).build_graph(graph, loop.keyfrms[1], loop.keyfrms.back(),
                                                     loop.keyfrms[0]->graph_node_->get_keyframes_from_root(),
                                                     loop.before, loop.after, loop.connections);
        num_edges = graph.edges().size();
        // As in the bundle adjustment, the problem holds addresses into this map, which stay put
        // as it grows.
        std::map<int, sim3_block> blocks;
        ceres::Problem problem;
        for (const auto& [id, vtx] : graph.vertices()) {
            const auto& S = static_cast<const optimize::internal::sim3::shot_vertex*>(vtx)->estimate();
            auto& b = blocks[id];
            // Written out by name because Eigen stores x first and w last, while Ceres expects w
            // first.
            b = {{S.rotation().w(), S.rotation().x(), S.rotation().y(), S.rotation().z()},
                 {S.translation()(0), S.translation()(1), S.translation()(2)},
                 std::log(S.scale())};
            problem.AddParameterBlock(b.q, 4, new ceres::QuaternionManifold);
            problem.AddParameterBlock(b.t, 3);
            problem.AddParameterBlock(&b.log_s, 1);
            // All three parts must be held. Without a fixed vertex, moving or scaling the whole
            // graph would leave every edge error unchanged.
            if (vtx->fixed()) {
                problem.SetParameterBlockConstant(b.q);
                problem.SetParameterBlockConstant(b.t);
                problem.SetParameterBlockConstant(&b.log_s);
            }
        }
        for (const auto* e : graph.edges()) {
            const auto& M = static_cast<const optimize::internal::sim3::graph_opt_edge*>(e)->measurement();
            auto* res = new sim3_edge_residual{{M.rotation().w(), M.rotation().x(), M.rotation().y(), M.rotation().z()},
                                               {M.translation()(0), M.translation()(1), M.translation()(2)},
                                               M.scale()};
            // Vertex 0 is i and vertex 1 is j, matching the parameter order of the residual.
            auto& bi = blocks[e->vertex(0)->id()];
            auto& bj = blocks[e->vertex(1)->id()];
            // The sizes after the 7 residuals follow the order of the block pointers: quaternion,
            // translation, log scale, first for i, then for j. The null loss means plain squares.
            problem.AddResidualBlock(new ceres::AutoDiffCostFunction<sim3_edge_residual, 7, 4, 3, 1, 4, 3, 1>(res),
                                     nullptr, bi.q, bi.t, &bi.log_s, bj.q, bj.t, &bj.log_s);
        }
        ceres::Solver::Options options;
        options.linear_solver_type = ceres::SPARSE_NORMAL_CHOLESKY;
        options.max_num_iterations = 50;
        // Ends the run once a step lowers the cost by less than a thousandth, for example from 100
        // to 99.95, in line with the gain stop of ours.
        options.function_tolerance = 1e-3;
        options.num_threads = 1;
        options.logging_type = ceres::SILENT;
        ceres::Solver::Summary summary;
        ceres::Solve(options, &problem, &summary);
        ceres_ms = std::min(ceres_ms, ms_since(t0));
        ceres_iterations = static_cast<int>(summary.iterations.size()) - 1;
        for (const auto& kf : loop.keyfrms) {
            // at throws if a keyframe has no vertex, where operator[] would quietly insert an
            // empty block.
            const auto& b = blocks.at(static_cast<int>(kf->id_));
            const Eigen::Quaterniond q(b.q[0], b.q[1], b.q[2], b.q[3]);
            Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
            pose.block<3, 3>(0, 0) = q.normalized().toRotationMatrix();
            // A Sim3 maps p to s * R * p + t. Dividing by s gives the rigid pose R * p + t / s,
            // which leaves the viewing direction unchanged: t = 2.1 with s = 1.05 becomes 2.
            pose.block<3, 1>(0, 3) = Eigen::Vector3d(b.t[0], b.t[1], b.t[2]) / std::exp(b.log_s);
            kf->set_pose_cw(pose);
        }
        ceres_errors = loop.worst_errors();
    }

    std::printf("essential graph: %d keyframes, %zu edges, drift 5 deg and 5 %% in scale\n", num_keyframes, num_edges);
    std::printf("  %-44s %9.1f ms per call  (gain stop 0.001)  worst %.3f deg, %.2f %% of the radius\n",
                "ours (graph_optimizer::optimize)", ours_ms, ours_errors.first, 100.0 * ours_errors.second);
    std::printf("  %-44s %9.1f ms per call  (%d iterations, tolerance 0.001)  worst %.3f deg, %.2f %% of the radius\n",
                "Ceres SPARSE_NORMAL_CHOLESKY, same graph", ceres_ms, ceres_iterations, ceres_errors.first,
                100.0 * ceres_errors.second);
}

} // namespace

int main() {
    // Keeps messages below warning level out of the printed figures.
    spdlog::set_level(spdlog::level::warn);
    bench_local_ba();
    bench_essential_graph();
    return 0;
}
