#include "module/local_map_updater.h"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "data/frame.h"
#include "data/graph_node.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "data/map_database.h"
#include "map_fixture.h"
#include "match_fixture.h"

namespace {

using namespace vslam;
using vslam_test::grid_camera;

// Keypoint records with n keypoints on a row.
data::frame_observation row_of(unsigned int n) {
    std::vector<vslam_test::keypoint_entry> entries;
    for (unsigned int i = 0; i < n; ++i) {
        entries.push_back({10.0f + 5.0f * static_cast<float>(i % 100), 10.0f + 5.0f * static_cast<float>(i / 100), 0,
                           0.0f, vslam_test::bits_descriptor(1)});
    }
    return vslam_test::make_observation(entries);
}

std::set<unsigned int> ids_of(const std::vector<std::shared_ptr<data::keyframe>>& keyfrms) {
    std::set<unsigned int> ids;
    for (const auto& k : keyfrms) {
        ids.insert(k->id_);
    }
    return ids;
}

TEST(LocalMapUpdater, EmptyOrErasedLandmarksGiveNothing) {
    for (const bool erased : {false, true}) {
        data::frame frm = vslam_test::frame_of(grid_camera(), row_of(200));
        auto keyfrm = vslam_test::keyframe_of(1, grid_camera(), row_of(4));
        if (erased) {
            auto lm = vslam_test::landmark_at(1, keyfrm, 0, Eigen::Vector3d(0, 0, 5));
            frm.add_landmark(lm, 0);
            data::map_database map_db(15);
            lm->prepare_for_erasing(&map_db);
        }
        module::local_map_updater updater(frm, 60);
        EXPECT_FALSE(updater.acquire_local_map());
        EXPECT_TRUE(updater.get_local_keyframes().empty());
        EXPECT_TRUE(updater.get_local_landmarks().empty());
        EXPECT_FALSE(updater.get_nearest_covisibility());
    }
}

// first_count first local keyframes (ids 0 ..), each with three fresh neighbours: a top
// covisibility, a spanning child and a spanning parent.
TEST(LocalMapUpdater, KeyframeLimit) {
    struct row {
        unsigned int limit;
        unsigned int num_first;
        std::size_t expected;
    };
    for (const row r : {row{60, 59, 62}, row{58, 59, 59}, row{10, 3, 12}}) {
        SCOPED_TRACE(testing::Message() << r.limit << " / " << r.num_first);
        data::frame frm = vslam_test::frame_of(grid_camera(), row_of(r.num_first));
        std::vector<std::shared_ptr<data::keyframe>> all;
        std::vector<std::shared_ptr<data::landmark>> lms;
        for (unsigned int i = 0; i < r.num_first; ++i) {
            auto first = vslam_test::keyframe_of(i, grid_camera(), row_of(2));
            auto lm = vslam_test::landmark_at(i, first, 0, Eigen::Vector3d(0, 0, 5));
            frm.add_landmark(lm, i);
            auto covis = vslam_test::keyframe_of(1000 + i, grid_camera(), row_of(2));
            auto child = vslam_test::keyframe_of(2000 + i, grid_camera(), row_of(2));
            auto parent = vslam_test::keyframe_of(3000 + i, grid_camera(), row_of(2));
            first->graph_node_->add_connection(covis, 20);
            first->graph_node_->add_spanning_child(child);
            first->graph_node_->set_spanning_parent(parent);
            all.insert(all.end(), {first, covis, child, parent});
            lms.push_back(lm);
        }
        module::local_map_updater updater(frm, r.limit);
        ASSERT_TRUE(updater.acquire_local_map());
        const auto local = updater.get_local_keyframes();
        EXPECT_EQ(local.size(), r.expected);
        EXPECT_EQ(ids_of(local).size(), local.size());
        // The first local keyframes come first, all of them.
        for (unsigned int i = 0; i < r.num_first; ++i) {
            EXPECT_LT(local[i]->id_, 1000u);
        }
        // The frame's own landmarks are not local landmarks.
        EXPECT_TRUE(updater.get_local_landmarks().empty());
    }
}

// The local keyframes and the nearest of a tie follow the keyframe ids, whichever of a and b
// was made first.
TEST(LocalMapUpdater, SharedNeighbourOnceTiesAndLandmarks) {
    for (const bool b_first : {false, true}) {
        SCOPED_TRACE(b_first);
        data::frame frm = vslam_test::frame_of(grid_camera(), row_of(4));
        std::shared_ptr<data::keyframe> a, b;
        if (b_first) {
            b = vslam_test::keyframe_of(2, grid_camera(), row_of(6));
        }
        a = vslam_test::keyframe_of(1, grid_camera(), row_of(6));
        if (!b_first) {
            b = vslam_test::keyframe_of(2, grid_camera(), row_of(6));
        }
        auto shared = vslam_test::keyframe_of(3, grid_camera(), row_of(6));
        // Frame landmarks 0 and 1: each seen by a and b (a tie of two).
        for (unsigned int i = 0; i < 2; ++i) {
            auto lm = vslam_test::landmark_at(10 + i, a, i, Eigen::Vector3d(0, 0, 5));
            lm->connect_to_keyframe(b, i);
            frm.add_landmark(lm, i);
        }
        // Local landmarks: a's keypoint 2 and 3, b's keypoint 2 again (the same landmark), and the
        // shared keyframe's own one; an erased one is left out.
        auto lm_a = vslam_test::landmark_at(20, a, 2, Eigen::Vector3d(0, 1, 5));
        lm_a->connect_to_keyframe(b, 2);
        vslam_test::landmark_at(21, a, 3, Eigen::Vector3d(0, 2, 5));
        auto gone = vslam_test::landmark_at(22, b, 3, Eigen::Vector3d(0, 3, 5));
        data::map_database map_db(15);
        gone->prepare_for_erasing(&map_db);
        vslam_test::landmark_at(23, shared, 0, Eigen::Vector3d(0, 4, 5));
        // The shared keyframe is a's top covisibility and b's parent.
        a->graph_node_->add_connection(shared, 30);
        b->graph_node_->set_spanning_parent(shared);

        module::local_map_updater updater(frm, 60);
        ASSERT_TRUE(updater.acquire_local_map());
        const auto local = updater.get_local_keyframes();
        ASSERT_EQ(local.size(), 3u);
        EXPECT_EQ(local[0], a);
        EXPECT_EQ(local[1], b);
        EXPECT_EQ(local[2], shared);
        EXPECT_EQ(updater.count_num_shared_lms().at(b), 2u);
        EXPECT_EQ(updater.get_nearest_covisibility(), a);
        std::vector<unsigned int> lm_ids;
        for (const auto& lm : updater.get_local_landmarks()) {
            lm_ids.push_back(lm->id_);
        }
        EXPECT_EQ(lm_ids, (std::vector<unsigned int>{20, 21, 23}));
    }
}

} // namespace
