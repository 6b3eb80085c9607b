/*
 * Tests when a new keyframe is called for and what inserting one does to the map, the frame and
 * the mapping queue. The decision tests give the inserter a map, a mapping module and a frame, and
 * vary counts, times and distances around each limit. The mapping module's thread is never
 * started, so queued keyframes stay in the queue and can be counted. The insertion test checks
 * which depths become landmarks and that a marker seen twice is stored once.
 */
#include "module/keyframe_inserter.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "camera/rectilinear.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "data/map_database.h"
#include "data/marker.h"
#include "data/marker2d.h"
#include "mapping_module.h"
#include "marker_model/aruco.h"
#include "point_map.h"

namespace {

using namespace vslam;

// The keyframe has no keypoints or landmarks: the decision needs just its time and position, and
// the queue just its presence.
std::shared_ptr<data::keyframe> keyframe_at(unsigned int id, double timestamp, const Eigen::Matrix4d& pose_cw) {
    return data::keyframe::make_keyframe(id, timestamp, pose_cw, &vslam_test::grid_camera(),
                                         &vslam_test::match_orb_params(), data::frame_observation{}, {}, {});
}

struct decision_case {
    const char* what;
    unsigned int num_tracked;
    unsigned int num_reliable;
    double timestamp;
    unsigned int num_keyfrms;  // in the map, the last one at time 0 and the origin
    unsigned int queued;       // keyframes waiting for mapping
    unsigned int min_num_obs;  // the reference keyframe's landmarks have 1 observation each
    double max_interval;
    double max_distance;
    double moved;  // the frame's centre from the last keyframe's
    bool needed;
};

TEST(KeyframeInserter, DecisionTable) {
    // The reference keyframe has 100 landmarks with one observation each, so a minimum of 1 gives
    // a reference count of 100 and a minimum of 2 gives 0. With the ratios 0.9 and 0.5, 91
    // reliable landmarks exceed 90 and block insertion even when the interval has elapsed, while
    // 49 fall below 50 and ask for it. For a count of 0, one reliable landmark exceeds 0.9 * 0 and
    // blocks, but none does not, and 0 < 80 then fires. The interval rule fires at equality, the
    // distance rule only beyond its limit.
    const decision_case cases[] = {
        {"not enough landmarks (79 < 80)", 15, 79, 0.5, 2, 0, 1, 1.0, -1.0, 0.0, true},
        {"14 tracked landmarks are too few", 14, 79, 0.5, 2, 0, 1, 1.0, -1.0, 0.0, false},
        {"91 of 100 are almost all", 15, 91, 1.0, 2, 0, 1, 1.0, -1.0, 0.0, false},
        {"90 of 100 and no rule fires", 200, 90, 0.5, 2, 0, 1, 1.0, -1.0, 0.0, false},
        {"the max interval elapsed", 200, 90, 1.0, 2, 0, 1, 1.0, -1.0, 0.0, true},
        {"the max interval switched off", 200, 90, 1.0, 2, 0, 1, 0.0, -1.0, 0.0, false},
        {"view changed: 49 of 100", 200, 49, 0.5, 2, 0, 1, 1.0, -1.0, 0.0, true},
        {"the min interval with 5 keyframes", 15, 79, 0.05, 5, 0, 1, 1.0, -1.0, 0.0, true},
        {"the min interval with 6 keyframes", 15, 79, 0.05, 6, 0, 1, 1.0, -1.0, 0.0, false},
        {"a queue of 1", 15, 79, 0.5, 2, 1, 1, 1.0, -1.0, 0.0, true},
        {"a queue of 2 skips local BA", 15, 79, 0.5, 2, 2, 1, 1.0, -1.0, 0.0, false},
        {"reference count 0, one reliable landmark", 200, 1, 0.5, 2, 0, 2, 1.0, -1.0, 0.0, false},
        {"reference count 0, none reliable", 200, 0, 0.5, 2, 0, 2, 1.0, -1.0, 0.0, true},
        {"moved farther than the max distance", 200, 90, 0.5, 2, 0, 1, 1.0, 0.5, 0.6, true},
        {"moved just the max distance", 200, 90, 0.5, 2, 0, 1, 1.0, 0.5, 0.5, false},
    };
    // Built once for all rows; the database, the mapper and the inserter are new in each, so no
    // queue or keyframe carries over.
    const auto m = vslam_test::make_map(100, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        data::map_database map_db(15);
        // Declared after the database and before the inserter, since each holds a pointer to the
        // one before and destruction runs in reverse.
        mapping_module mapper(YAML::Load("{}"), &map_db, nullptr, nullptr);
        module::keyframe_inserter inserter(c.max_interval, 0.1, c.max_distance, 0.9, 0.5, 80);
        inserter.set_mapping_module(&mapper);
        // The fillers are added first, with time -1 and ids above 100. The keyframe at time 0
        // follows with the lowest id, so it is the last one by time and by insertion but not by
        // id. For a count of 5 the ids are 101 to 104, then 100.
        for (unsigned int k = 1; k < c.num_keyfrms; ++k) {
            map_db.add_keyframe(keyframe_at(100 + k, -1.0, Eigen::Matrix4d::Identity()));
        }
        map_db.add_keyframe(keyframe_at(100, 0.0, Eigen::Matrix4d::Identity()));
        for (unsigned int q = 0; q < c.queued; ++q) {
            // These keyframes go to the queue but not into the database, so they leave the
            // keyframe count of the row unchanged.
            mapper.queue_keyframe(keyframe_at(200 + q, 0.0, Eigen::Matrix4d::Identity()));
        }
        data::frame frm = vslam_test::observe(m, Eigen::Matrix4d::Identity());
        frm.timestamp_ = c.timestamp;
        frm.set_pose_cw(vslam_test::pose_at(Eigen::Vector3d(c.moved, 0.0, 0.0)));
        EXPECT_EQ(inserter.new_keyframe_is_needed(&map_db, frm, c.num_tracked, c.num_reliable, m.keyfrm, c.min_num_obs),
                  c.needed);
    }
}

TEST(KeyframeInserter, NoKeyframeWhileMappingPausesOrWithoutALastKeyframe) {
    const auto m = vslam_test::make_map(100, false);
    data::map_database map_db(15);
    mapping_module mapper(YAML::Load("{}"), &map_db, nullptr, nullptr);
    // An unreadable number, a negative count and a missing key must each fall back to the default:
    // 1.0, 100 and -1.0.
    module::keyframe_inserter inserter(YAML::Load("{max_interval: abc, enough_lms_thr: -5}"));
    EXPECT_EQ(inserter.max_interval(), 1.0);
    EXPECT_EQ(inserter.enough_lms_thr(), 100u);
    EXPECT_EQ(inserter.max_distance(), -1.0);
    inserter.set_mapping_module(&mapper);
    data::frame frm = vslam_test::observe(m, Eigen::Matrix4d::Identity());
    // With a last keyframe at time 0, this time would be far past the interval of 1.0; so would
    // the shift of 10 below be past the distance of 0.5.
    frm.timestamp_ = 100.0;
    // An empty map: neither the interval nor the distance rule can fire.
    module::keyframe_inserter by_time_and_distance(1.0, 0.1, 0.5, 0.9, 0.5, 0);
    by_time_and_distance.set_mapping_module(&mapper);
    frm.set_pose_cw(vslam_test::pose_at(Eigen::Vector3d(10.0, 0.0, 0.0)));
    EXPECT_FALSE(by_time_and_distance.new_keyframe_is_needed(&map_db, frm, 200, 90, m.keyfrm, 1));
    // The landmark rule needs no last keyframe: 80 is under the default threshold of 100, and not
    // above 90, so a keyframe is wanted. The same call after the pause must give false, which pins
    // the change on the pause.
    EXPECT_TRUE(inserter.new_keyframe_is_needed(&map_db, frm, 200, 80, m.keyfrm, 1));
    // A pause request (the thread never ran, so it is answered at once) stops insertion.
    mapper.async_pause().wait();
    EXPECT_TRUE(mapper.pause_is_requested());
    EXPECT_FALSE(inserter.new_keyframe_is_needed(&map_db, frm, 200, 80, m.keyfrm, 1));
}

TEST(KeyframeInserter, DepthLandmarksKeepTheNearest101AndMarkersAreRegisteredOnce) {
    camera::perspective cam("rgbd", camera::setup_type_t::RGBD, camera::color_order_t::Gray, 640, 480, 30, 400, 400,
                            320, 240, 0, 0, 0, 0, 0, 40, 40);
    struct depth_case {
        double depth_thr;
        unsigned int num_keypts;
        unsigned int expected;
    };
    // Depths 1, 2, ... m at keypoints given in reverse order; keypoint 0 already holds a landmark.
    for (const auto& c : {depth_case{40.0, 150, 100}, depth_case{120.0, 150, 119}, depth_case{5.0, 60, 59}}) {
        SCOPED_TRACE(c.depth_thr);
        // The frame made below points to this camera, so the threshold is set before insertion
        // reads it.
        cam.depth_threshold_ = c.depth_thr;
        std::vector<vslam_test::keypoint_entry> entries;
        std::vector<float> depths;
        for (unsigned int i = 0; i < c.num_keypts; ++i) {
            entries.push_back({10.0f + static_cast<float>(i % 60) * 10.0f, 10.0f + static_cast<float>(i / 60) * 10.0f, 0,
                               0.0f, vslam_test::bits_descriptor(10, static_cast<int>(i))});
            // Depth falls as the index rises: with 150 keypoints, index 0 is at 150 and index 149
            // at 1. Picking the first keypoints instead of the nearest would therefore show.
            depths.push_back(static_cast<float>(c.num_keypts - i));
        }
        auto obs = vslam_test::make_observation(entries, cam);
        obs.depths_ = depths;
        data::frame frm(0.0, &cam, &vslam_test::match_orb_params(), obs, {});
        frm.set_pose_cw(Eigen::Matrix4d::Identity());
        data::map_database map_db(15);
        const auto owner = keyframe_at(50, 0.0, Eigen::Matrix4d::Identity());
        // This landmark sits on the last keypoint, the one at depth 1. It is not added to the
        // database, so the count below covers new landmarks alone.
        frm.add_landmark(std::make_shared<data::landmark>(900, Eigen::Vector3d(0, 0, 5), owner), c.num_keypts - 1);

        mapping_module mapper(YAML::Load("{}"), &map_db, nullptr, nullptr);
        module::keyframe_inserter inserter{YAML::Node(YAML::NodeType::Map)};
        inserter.set_mapping_module(&mapper);
        const auto keyfrm = inserter.insert_new_keyframe(&map_db, frm);
        ASSERT_TRUE(keyfrm);
        EXPECT_EQ(map_db.get_num_landmarks(), c.expected);
        EXPECT_EQ(mapper.num_queued_keyframes(), 1u);
        // The nearest keypoint (depth 1) kept the landmark it had.
        EXPECT_EQ(frm.get_landmark(c.num_keypts - 1)->id_, 900u);
        // The depth-2 keypoint got one that the keyframe observes.
        const auto lm = frm.get_landmark(c.num_keypts - 2);
        ASSERT_TRUE(lm);
        EXPECT_TRUE(lm->is_observed_in_keyframe(keyfrm));
    }

    // Markers: the first keyframe creates the marker, the second only joins its observers.
    data::map_database map_db(15);
    mapping_module mapper(YAML::Load("{}"), &map_db, nullptr, nullptr);
    module::keyframe_inserter inserter{YAML::Node(YAML::NodeType::Map)};
    inserter.set_mapping_module(&mapper);
    const auto model = std::make_shared<marker_model::aruco>(0.2, 6, 50);
    // Marker 7 faces the camera unrotated at a distance of 2, so its corners differ from its
    // centre only by half the side length.
    const data::marker2d seen({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {}, Eigen::Matrix3d::Identity(),
                              Eigen::Vector3d(0, 0, 2), 7, model);
    const auto m = vslam_test::make_map(5, true);
    // Both rounds share the database, so the second insertion finds marker 7 already there.
    for (int k = 0; k < 2; ++k) {
        data::frame frm(0.0, &vslam_test::grid_camera(), &vslam_test::match_orb_params(),
                        vslam_test::observe(m, Eigen::Matrix4d::Identity()).observation_, {{7, seen}});
        frm.set_pose_cw(vslam_test::pose_at(Eigen::Vector3d(1.0, 0.0, 0.0)));
        inserter.insert_new_keyframe(&map_db, frm);
    }
    const auto mkr = map_db.get_marker(7);
    ASSERT_TRUE(mkr);
    EXPECT_EQ(mkr->observing_keyframes.size(), 2u);
    // The corners are placed from the first keyframe's pose.
    EXPECT_NEAR(mkr->corners_pos_w.at(0).x(), 1.0 - 0.1, 1e-9);
    EXPECT_EQ(map_db.get_num_landmarks(), 0u);
    EXPECT_EQ(mapper.num_queued_keyframes(), 2u);
}

} // namespace
