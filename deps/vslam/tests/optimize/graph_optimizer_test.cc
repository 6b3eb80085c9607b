#include "optimize/graph_optimizer.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "camera/equirectangular.h"
#include "data/graph_node.h"
#include "graph/sparse_optimizer.h"
#include "map_world.h"
#include "optimize/internal/sim3/shot_vertex.h"

using namespace vslam;
using namespace vslam_test;

namespace {

using keyframe_ptr = std::shared_ptr<data::keyframe>;

camera::equirectangular& graph_camera() {
    static camera::equirectangular cam("graph", camera::color_order_t::Gray, 960, 480, 30);
    return cam;
}

keyframe_ptr keyframe_at(unsigned int id, const Eigen::Matrix4d& pose_cw, unsigned int num_keypts = 0) {
    return make_test_keyframe(id, pose_cw, &graph_camera(), &test_orb_params(),
                              std::vector<cv::KeyPoint>(num_keypts, keypoint_at(Eigen::Vector2d(100, 100))));
}

void hang(const keyframe_ptr& child, const keyframe_ptr& parent) {
    child->graph_node_->set_spanning_parent(parent);
    parent->graph_node_->add_spanning_child(child);
}

void covisible(const keyframe_ptr& a, const keyframe_ptr& b, unsigned int shared) {
    a->graph_node_->add_connection(b, shared);
    b->graph_node_->add_connection(a, shared);
}

graph::Sim3 rigid_Sim3(const keyframe_ptr& keyfrm) {
    return graph::Sim3(keyfrm->get_rot_cw(), keyfrm->get_trans_cw(), 1.0);
}

// A circle of keyframes turning with the path, in a chain of spanning-tree parents from
// keyframe 0, covisible with their two predecessors. The map has drifted as odometry does:
// from keyframe 1 on, every step turns a little too far about the camera's own axis and
// grows the map's scale, to drift_degrees and drift_scale at the last keyframe. The last
// keyframe has found keyframe 1 again; the loop correction has moved it and its two
// predecessors, with their landmarks, onto the true place at the drifted scale.
struct drifted_loop {
    static constexpr double radius = 1.5;
    int num = 40;
    std::vector<keyframe_ptr> keyfrms;
    vslam::eigen_alloc_vector<Eigen::Matrix4d> true_poses;
    std::vector<double> scales;
    std::vector<std::shared_ptr<data::landmark>> lms;
    vslam::eigen_alloc_vector<Eigen::Vector3d> true_positions;
    optimize::keyframe_Sim3_pairs_t before;
    optimize::keyframe_Sim3_pairs_t after;
    optimize::loop_connections_t connections;
    optimize::landmark_correction_record_t record;

    drifted_loop(double drift_degrees, double drift_scale) {
        for (int i = 0; i < num; ++i) {
            const double a = 2.0 * M_PI * i / num;
            const Eigen::Matrix3d rot_wc = Eigen::AngleAxisd(-a, Eigen::Vector3d::UnitY()).toRotationMatrix();
            true_poses.push_back(pose_from(rot_wc, Eigen::Vector3d(radius * std::sin(a), 0.0, -radius * std::cos(a))));
        }
        const int steps = num - 2;
        const Eigen::Matrix3d step_error =
            Eigen::AngleAxisd(drift_degrees * M_PI / 180.0 / steps, Eigen::Vector3d(0.3, 1.0, 0.2).normalized())
                .toRotationMatrix();
        vslam::eigen_alloc_vector<Eigen::Matrix4d> poses = {true_poses[0], true_poses[1]};
        scales = {1.0, 1.0};
        for (int i = 1; i + 1 < num; ++i) {
            const Eigen::Matrix4d rel = true_poses[i + 1] * true_poses[i].inverse();
            scales.push_back(std::pow(drift_scale, static_cast<double>(i) / steps));
            Eigen::Matrix4d drifted = Eigen::Matrix4d::Identity();
            drifted.block<3, 3>(0, 0) = step_error * rel.block<3, 3>(0, 0);
            drifted.block<3, 1>(0, 3) = scales.back() * rel.block<3, 1>(0, 3);
            poses.push_back(drifted * poses.back());
        }
        for (int i = 0; i < num; ++i) {
            keyfrms.push_back(keyframe_at(i, poses[i], 3));
        }
        for (const auto& k : keyfrms) {
            k->graph_node_->set_spanning_root(keyfrms[0]);
        }
        for (int i = 1; i < num; ++i) {
            hang(keyfrms[i], keyfrms[i - 1]);
            covisible(keyfrms[i], keyfrms[i - 1], 200);
            if (i >= 2) {
                covisible(keyfrms[i], keyfrms[i - 2], 120);
            }
        }
        // Three landmarks 2 m before each camera, at their drifted positions.
        for (int i = 0; i < num; ++i) {
            for (unsigned int j = 0; j < 3; ++j) {
                const Eigen::Vector3d p_c(0.5 * (j - 1.0), 0.3 * j - 0.3, 2.0);
                const Eigen::Matrix4d pose_wc = true_poses[i].inverse();
                const Eigen::Vector3d p_w = pose_wc.block<3, 3>(0, 0) * p_c + pose_wc.block<3, 1>(0, 3);
                const Eigen::Matrix4d est_wc = keyfrms[i]->get_pose_wc();
                const Eigen::Vector3d est_w = est_wc.block<3, 3>(0, 0) * (scales[i] * p_c) + est_wc.block<3, 1>(0, 3);
                auto lm = std::make_shared<data::landmark>(static_cast<unsigned int>(3 * i + j), est_w, keyfrms[i]);
                lm->add_observation(keyfrms[i], j);
                keyfrms[i]->add_landmark(lm, j);
                lms.push_back(lm);
                true_positions.push_back(p_w);
            }
        }

        // The loop correction: the last keyframe's true pose at the drifted scale, carried to
        // its neighbours through their drifted relative poses.
        const auto& curr = keyfrms.back();
        const graph::Sim3 corrected_cw(Eigen::Matrix3d(true_poses.back().block<3, 3>(0, 0)),
                                       scales.back() * true_poses.back().block<3, 1>(0, 3), scales.back());
        for (int n = num - 3; n < num; ++n) {
            const auto& k = keyfrms[n];
            const Eigen::Matrix4d T_nc = k->get_pose_cw() * curr->get_pose_wc();
            before[k] = rigid_Sim3(k);
            after[k] = graph::Sim3(Eigen::Matrix3d(T_nc.block<3, 3>(0, 0)), T_nc.block<3, 1>(0, 3), 1.0) * corrected_cw;
        }
        for (const auto& [k, S_after] : after) {
            const graph::Sim3 S_wn = S_after.inverse();
            for (const auto& lm : k->get_landmarks()) {
                if (lm && record.emplace(lm->id_, k->id_).second) {
                    lm->set_pos_in_world(S_wn.map(before.at(k).map(lm->get_pos_in_world())));
                }
            }
        }
        for (const auto& [k, S_after] : after) {
            const Eigen::Matrix4d M = util_pose(S_after);
            k->set_pose_cw(M);
        }
        connections[curr] = {keyfrms[1]};
    }

    static Eigen::Matrix4d util_pose(const graph::Sim3& S) {
        Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
        pose.block<3, 3>(0, 0) = S.rotation().toRotationMatrix();
        pose.block<3, 1>(0, 3) = S.translation() / S.scale();
        return pose;
    }

    void optimize(bool fix_scale) {
        optimize::graph_optimizer(fix_scale).optimize(keyfrms[1], keyfrms.back(), before, after, connections, record);
    }

    // Worst rotation error (degrees) and camera-centre error over the radius, against the truth.
    std::pair<double, double> worst_errors() const {
        double worst_deg = 0.0;
        double worst_rel = 0.0;
        for (int i = 0; i < num; ++i) {
            const Eigen::Matrix4d pose = keyfrms[i]->get_pose_cw();
            worst_deg = std::max(worst_deg, degrees_between(pose.block<3, 3>(0, 0), true_poses[i].block<3, 3>(0, 0)));
            worst_rel = std::max(worst_rel,
                                 (camera_centre(pose) - camera_centre(true_poses[i])).norm() / radius);
        }
        return {worst_deg, worst_rel};
    }
};

double landmark_depth(const std::shared_ptr<data::landmark>& lm) {
    const Eigen::Matrix4d pose = lm->get_ref_keyframe()->get_pose_cw();
    return (pose.block<3, 3>(0, 0) * lm->get_pos_in_world() + pose.block<3, 1>(0, 3)).norm();
}

} // namespace

TEST(GraphOptimizer, DriftedLoopCloses) {
    drifted_loop loop(5.0, 1.05);
    const auto [deg_before, rel_before] = loop.worst_errors();
    const Eigen::Matrix4d root_pose = loop.keyfrms[0]->get_pose_cw();
    const Eigen::Matrix4d loop_pose = loop.keyfrms[1]->get_pose_cw();
    loop.optimize(false);
    const auto [deg_after, rel_after] = loop.worst_errors();

    double worst_lm = 0.0;
    for (std::size_t j = 0; j < loop.lms.size(); ++j) {
        worst_lm = std::max(worst_lm, (loop.lms[j]->get_pos_in_world() - loop.true_positions[j]).norm());
    }
    std::cout << "40-keyframe loop, worst per keyframe: " << deg_before << " deg / " << 100.0 * rel_before
              << " % of the radius before, " << deg_after << " deg / " << 100.0 * rel_after
              << " % after; worst landmark " << 100.0 * worst_lm << " cm\n";
    EXPECT_GT(deg_before, 4.0);
    EXPECT_LT(deg_after, 0.65);
    EXPECT_LT(rel_after, 0.015);
    EXPECT_LT(worst_lm, 0.02 * drifted_loop::radius);
    EXPECT_TRUE(loop.keyfrms[0]->get_pose_cw().isApprox(root_pose, 1e-9));
    EXPECT_TRUE(loop.keyfrms[1]->get_pose_cw().isApprox(loop_pose, 1e-9));
}

TEST(GraphOptimizer, FixScaleKeepsEveryVertexScale) {
    // A landmark keeps its distance from its reference camera when that camera's scale is held
    // (up to the single-precision scale of the pose write-back); free scales spread the drift.
    for (const bool fix_scale : {true, false}) {
        SCOPED_TRACE(fix_scale ? "fixed scale" : "free scale");
        drifted_loop loop(5.0, 1.05);
        std::vector<double> depths;
        for (const auto& lm : loop.lms) {
            depths.push_back(landmark_depth(lm));
        }
        loop.optimize(fix_scale);
        double worst_change = 0.0;
        for (std::size_t j = 0; j < loop.lms.size(); ++j) {
            worst_change = std::max(worst_change, std::abs(landmark_depth(loop.lms[j]) / depths[j] - 1.0));
        }
        if (fix_scale) {
            EXPECT_LT(worst_change, 1e-6);
        } else {
            EXPECT_GT(worst_change, 0.01);
        }
    }
}

TEST(GraphOptimizer, EssentialGraphEdges) {
    // Spanning tree 0-1-2-3-6-4-5; keyframe 4 hangs under 6, a later id. Keyframe 3 has a loop
    // edge to 0; 5 is the current keyframe, 1 the loop keyframe.
    std::vector<keyframe_ptr> k;
    for (unsigned int id = 0; id < 7; ++id) {
        k.push_back(keyframe_at(id, pose_from(Eigen::Matrix3d::Identity(), Eigen::Vector3d(0.1 * id, 0, 0))));
    }
    for (const auto& kf : k) {
        kf->graph_node_->set_spanning_root(k[0]);
    }
    hang(k[1], k[0]);
    hang(k[2], k[1]);
    hang(k[3], k[2]);
    hang(k[6], k[3]);
    hang(k[4], k[6]);
    hang(k[5], k[4]);
    k[3]->graph_node_->add_loop_edge(k[0]);
    k[0]->graph_node_->add_loop_edge(k[3]);
    covisible(k[2], k[0], 150);  // added by 2
    covisible(k[3], k[0], 150);  // the loop edge already joins them
    covisible(k[6], k[2], 150);  // added by 6
    covisible(k[4], k[6], 150);  // 4 adds nothing, and 4 is 6's spanning child
    covisible(k[5], k[3], 150);  // the loop connection already joins them
    covisible(k[5], k[0], 20);   // a loop connection under 100 shared landmarks
    covisible(k[6], k[1], 99);   // under 100

    optimize::loop_connections_t connections;
    connections[k[5]] = {k[0], k[1], k[3]};
    optimize::keyframe_Sim3_pairs_t before;
    optimize::keyframe_Sim3_pairs_t after;
    before[k[5]] = rigid_Sim3(k[5]);
    after[k[5]] = graph::Sim3(Eigen::Matrix3d::Identity(), Eigen::Vector3d(0.3, 0, 0), 1.2);

    graph::SparseOptimizer optimizer;
    const auto init = optimize::graph_optimizer(false).build_graph(
        optimizer, k[1], k[5], k[0]->graph_node_->get_keyframes_from_root(), before, after, connections);

    std::multiset<std::pair<int, int>> pairs;
    for (const auto* edge : optimizer.edges()) {
        const int a = edge->vertex(0)->id();
        const int b = edge->vertex(1)->id();
        pairs.emplace(std::min(a, b), std::max(a, b));
    }
    const std::multiset<std::pair<int, int>> expected = {{1, 5}, {3, 5}, {0, 1}, {1, 2}, {2, 3},
                                                         {3, 6}, {4, 5}, {0, 3}, {0, 2}, {2, 6}};
    EXPECT_EQ(pairs, expected);

    ASSERT_EQ(optimizer.vertices().size(), 7u);
    for (const auto& [id, vtx] : optimizer.vertices()) {
        EXPECT_EQ(vtx->fixed(), id == 0 || id == 1) << id;
    }
    EXPECT_DOUBLE_EQ(init.at(5).scale(), 1.2);
    EXPECT_DOUBLE_EQ(init.at(4).scale(), 1.0);
}
