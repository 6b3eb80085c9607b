/*
 * Checks the loop-closing graph optimization on small keyframe maps made in memory. Two tests run
 * it on a drifted loop of 40 keyframes and compare pose errors, landmark positions and depths
 * before and after. The other two wire a few keyframes by hand through spanning tree, loop edges
 * and covisibilities, then inspect the vertices and edges that build_graph puts into a
 * SparseOptimizer. Optimizing rewrites the map in place, so reference values are taken before the
 * call.
 */
#include "optimize/graph_optimizer.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "drifted_loop.h"
#include "data/bow_database.h"
#include "data/map_database.h"
#include "graph/sparse_optimizer.h"

using namespace vslam;
using namespace vslam_test;

namespace {

// Euclidean distance from the centre of the reference camera, not the z coordinate: the world
// point is moved into the camera frame and its norm taken, which also suits points beside or
// behind the camera.
double landmark_depth(const std::shared_ptr<data::landmark>& lm) {
    const Eigen::Matrix4d pose = lm->get_ref_keyframe()->get_pose_cw();
    return (pose.block<3, 3>(0, 0) * lm->get_pos_in_world() + pose.block<3, 1>(0, 3)).norm();
}

} // namespace

TEST(GraphOptimizer, DriftedLoopCloses) {
    drifted_loop loop(40, 5.0, 1.05);
    const auto [deg_before, rel_before] = loop.worst_errors();
    // Keyframes 0 and 1 are the two ends the optimization holds, so their poses are kept here for
    // comparison afterwards.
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
    // The loop has to start out badly bent, or the small errors required below would prove
    // nothing.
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
        // Each pass needs a fresh loop, since the previous optimization has already moved its
        // keyframes and landmarks.
        drifted_loop loop(40, 5.0, 1.05);
        std::vector<double> depths;
        for (const auto& lm : loop.lms) {
            depths.push_back(landmark_depth(lm));
        }
        loop.optimize(fix_scale);
        double worst_change = 0.0;
        for (std::size_t j = 0; j < loop.lms.size(); ++j) {
            // Relative change, independent of how far the landmark is: a depth going from 2.0 to
            // 2.03 gives 0.015, which passes the free-scale check and fails the fixed-scale one.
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
    // Registered on both keyframes, yet the pair 0-3 is expected only once among the edges.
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
    // Keyframe 5 alone has a corrected similarity: its pose as it stands goes into before, a
    // shifted one with scale 1.2 into after.
    before[k[5]] = rigid_Sim3(k[5]);
    after[k[5]] = graph::Sim3(Eigen::Matrix3d::Identity(), Eigen::Vector3d(0.3, 0, 0), 1.2);

    graph::SparseOptimizer optimizer;
    const auto init = optimize::graph_optimizer(false).build_graph(
        optimizer, k[1], k[5], k[0]->graph_node_->get_keyframes_from_root(), before, after, connections);

    // A multiset keeps repeated pairs, so an edge added twice fails the comparison; a plain set
    // would hide it.
    std::multiset<std::pair<int, int>> pairs;
    for (const auto* edge : optimizer.edges()) {
        const int a = edge->vertex(0)->id();
        const int b = edge->vertex(1)->id();
        // Ordering the ids makes the direction of an edge irrelevant: 5 to 4 and 4 to 5 both
        // become (4, 5).
        pairs.emplace(std::min(a, b), std::max(a, b));
    }
    // The pair 1-5 is kept without any covisibility because it joins the loop and current
    // keyframes, while 0-5 is dropped at 20 shared landmarks. The tree link 4-6 gets no edge
    // either, in spite of its 150 shared landmarks.
    const std::multiset<std::pair<int, int>> expected = {{1, 5}, {3, 5}, {0, 1}, {1, 2}, {2, 3},
                                                         {3, 6}, {4, 5}, {0, 3}, {0, 2}, {2, 6}};
    EXPECT_EQ(pairs, expected);

    ASSERT_EQ(optimizer.vertices().size(), 7u);
    for (const auto& [id, vtx] : optimizer.vertices()) {
        // Only the spanning root 0 and the loop keyframe 1 are held.
        EXPECT_EQ(vtx->fixed(), id == 0 || id == 1) << id;
    }
    // Keyframe 5 starts from its corrected similarity; keyframe 4 has no entry there and starts at
    // unit scale.
    EXPECT_DOUBLE_EQ(init.at(5).scale(), 1.2);
    EXPECT_DOUBLE_EQ(init.at(4).scale(), 1.0);
}

TEST(GraphOptimizer, KeyframesWithoutAVertexAreSkipped) {
    // Keyframe 3 was erased after the loop correction named it: it has no vertex, so the loop
    // connection to it and the landmark recorded with it are left out.
    std::vector<keyframe_ptr> k;
    for (unsigned int id = 0; id < 4; ++id) {
        k.push_back(keyframe_at(id, pose_from(Eigen::Matrix3d::Identity(), Eigen::Vector3d(0.2 * id, 0, 0)), 1));
        k[id]->graph_node_->set_spanning_root(k[0]);
        if (id > 0) {
            hang(k[id], k[id - 1]);
        }
    }
    auto lm = std::make_shared<data::landmark>(7, Eigen::Vector3d(0, 0, 2), k[1]);
    lm->add_observation(k[1], 0);
    k[1]->add_landmark(lm, 0);
    data::map_database map_db(15);
    data::bow_database bow_db(nullptr);
    k[3]->prepare_for_erasing(&map_db, &bow_db);
    ASSERT_TRUE(k[3]->will_be_erased());

    optimize::loop_connections_t connections;
    connections[k[2]] = {k[3]};
    optimize::keyframe_Sim3_pairs_t before;
    optimize::keyframe_Sim3_pairs_t after;
    // Equal similarities before and after mean there is no drift to spread, so the optimization
    // has no reason to move the remaining keyframes.
    before[k[2]] = rigid_Sim3(k[2]);
    after[k[2]] = rigid_Sim3(k[2]);
    const optimize::landmark_correction_record_t record = {{7, 3}};
    const Eigen::Matrix4d pose_1 = k[1]->get_pose_cw();

    graph::SparseOptimizer optimizer;
    // The erased keyframe is passed as the loop keyframe and in the keyframe list too, so both
    // routes have to cope with it.
    optimize::graph_optimizer(false).build_graph(optimizer, k[3], k[2], {k[0], k[1], k[2], k[3]}, before, after,
                                                 connections);
    // Vertices 0, 1 and 2 remain, joined by the tree edges 0-1 and 1-2; an edge for the connection
    // 2-3 would make three.
    EXPECT_EQ(optimizer.vertices().size(), 3u);
    EXPECT_EQ(optimizer.edges().size(), 2u);

    optimize::graph_optimizer(false).optimize(k[3], k[2], before, after, connections, record);
    // The landmark must be untouched to the last bit, whereas the pose is allowed rounding.
    EXPECT_EQ(lm->get_pos_in_world(), Eigen::Vector3d(0, 0, 2));
    EXPECT_TRUE(k[1]->get_pose_cw().isApprox(pose_1, 1e-12));
}
