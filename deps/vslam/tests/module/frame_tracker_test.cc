/*
 * Checks the three ways of placing a current frame, by predicted motion, by bag-of-words matches
 * and by robust matches, against camera poses known in advance. The tests build a small synthetic
 * map, observe it from a true pose, hand the tracker a last frame or its keyframe, then compare
 * the resulting pose and landmark count with the truth. Failures are recognised by a false return
 * together with the captured debug line, so the log capture has to exist before the tracking call.
 * The last test repeats the comparison on a rendered map with looser tolerances.
 */
#include "module/frame_tracker.h"

#include <string>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "camera/rectilinear.h"
#include "data/frame.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "log_capture.h"
#include "map_fixture.h"
#include "match_fixture.h"
#include "point_map.h"
#include "rendered_map.h"

namespace {

using namespace vslam;
using vslam_test::grid_camera;
using vslam_test::last_frame_of;
using vslam_test::make_map;
using vslam_test::num_landmarks;
using vslam_test::observe;
using vslam_test::small_map;

camera::perspective& stereo_grid_camera() {
    // Function-local static: maps, frames and trackers are given this camera by reference or
    // address, so it has to outlive them.
    static camera::perspective cam("stereo grid", camera::setup_type_t::Stereo, camera::color_order_t::Gray, 640, 480,
                                   30, 400, 400, 320, 240, 0, 0, 0, 0, 0, 0, 40);
    return cam;
}

// A lateral move of the camera turns a plane at depth 5 into a uniform shift of its keypoints.
TEST(FrameTracker, MotionModelRetriesWithTwiceTheMargin) {
    struct row {
        bool stereo;
        float shift_px;
        bool tracked;
        const char* line;
    };
    // The rows bracket the reach of the search: monocular matching still works at 30 px and finds
    // nothing at 45 px, stereo works at 15 px and finds nothing at 25 px. Changing the margins in
    // the tracker moves these limits.
    const row rows[] = {
        {false, 15.0f, true, ""},
        {false, 30.0f, true, ""},
        {false, 45.0f, false, "motion based tracking failed: 0 matches < 10"},
        {true, 8.0f, true, ""},
        {true, 15.0f, true, ""},
        {true, 25.0f, false, "motion based tracking failed: 0 matches < 10"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.stereo) + " " + std::to_string(r.shift_px));
        // Both branches yield a reference to the base type, so cam names the shared camera object
        // itself.
        camera::base& cam = r.stereo ? static_cast<camera::base&>(stereo_grid_camera()) : grid_camera();
        const small_map m = make_map(18, true, cam);
        // Pixel shift = focal length * move / depth, solved for the move: 15 px * 5 / 400 =
        // 0.1875. The sign is turned back when the pose is built below.
        const double tx = -r.shift_px * 5.0 / 400.0;
        const Eigen::Matrix4d truth = vslam_test::pose_at(Eigen::Vector3d(-tx, 0.0, 0.0));
        data::frame curr = observe(m, truth, cam);
        const data::frame last = last_frame_of(m, cam);
        vslam_test::log_capture log(spdlog::level::debug);
        const module::frame_tracker tracker(&cam, 10, true);
        // An identity velocity predicts no motion, so the search margin alone has to bridge the
        // whole shift. As the shift is uniform, the landmarks are missed together, which is why
        // failing rows report 0 matches.
        EXPECT_EQ(tracker.motion_based_track(curr, last, Eigen::Matrix4d::Identity()), r.tracked);
        if (r.tracked) {
            EXPECT_EQ(num_landmarks(curr), 18u);
            EXPECT_TRUE(curr.get_pose_cw().isApprox(truth, 1e-6)) << curr.get_pose_cw();
        }
        else {
            EXPECT_NE(log.text().find(r.line), std::string::npos) << log.text();
        }
    }
}

// Exactly the threshold of matches passes both tests; one fewer fails.
TEST(FrameTracker, MatchThresholdOfEachWay) {
    const Eigen::Matrix4d truth = vslam_test::pose_at(Eigen::Vector3d(0.05, -0.02, 0.1));
    // The tracker is built with a threshold of 10, so 9 landmarks can give at most 9 matches and
    // 10 landmarks must all be matched.
    for (const int n : {9, 10}) {
        SCOPED_TRACE(n);
        const small_map m = make_map(n, false);
        const data::frame last = last_frame_of(m);
        const module::frame_tracker tracker(&grid_camera(), 10, true);
        vslam_test::log_capture log(spdlog::level::debug);

        data::frame by_motion = observe(m, truth);
        EXPECT_EQ(tracker.motion_based_track(by_motion, last, Eigen::Matrix4d::Identity()), n == 10);

        data::frame by_bow = observe(m, truth);
        EXPECT_EQ(tracker.bow_match_based_track(by_bow, last, m.keyfrm), n == 10);
        if (n == 10) {
            EXPECT_TRUE(by_motion.get_pose_cw().isApprox(truth, 1e-6));
            EXPECT_TRUE(by_bow.get_pose_cw().isApprox(truth, 1e-6));
            EXPECT_EQ(num_landmarks(by_bow), 10u);
        }
        else {
            // One capture spans both calls, so the two failure lines are looked up in the same
            // text.
            EXPECT_NE(log.text().find("motion based tracking failed: 9 matches < 10"), std::string::npos);
            EXPECT_NE(log.text().find("bow match based tracking failed: 9 matches < 10"), std::string::npos);
            // A failed first step leaves the frame untouched.
            EXPECT_TRUE(by_bow.get_pose_cw().isIdentity());
            EXPECT_EQ(num_landmarks(by_bow), 0u);
        }
    }
}

// Keypoints far off their landmark's projection are dropped as outliers; the rest counts.
TEST(FrameTracker, OutliersAreDiscarded) {
    const small_map m = make_map(20, false);
    const Eigen::Matrix4d truth = vslam_test::pose_at(Eigen::Vector3d(-0.1, 0.03, 0.05));
    // Keypoints 2, 9 and 15 are displaced by 12 px. They still match by descriptor, but disagree
    // with the pose the other 17 support.
    data::frame curr = observe(m, truth, grid_camera(), {2, 9, 15}, 12.0f);
    const data::frame last = last_frame_of(m);
    const module::frame_tracker tracker(&grid_camera(), 10, true);
    ASSERT_TRUE(tracker.bow_match_based_track(curr, last, m.keyfrm));
    EXPECT_EQ(num_landmarks(curr), 17u);
    for (const unsigned int idx : {2u, 9u, 15u}) {
        EXPECT_FALSE(curr.get_landmark(idx));
    }
    EXPECT_TRUE(curr.get_pose_cw().isApprox(truth, 1e-4)) << curr.get_pose_cw();

    // A frame without landmarks: nothing counted, nothing changed.
    data::frame bare = observe(m, truth);
    // A true flag marks an outlier, and the return value counts the landmarks that remain. With no
    // landmarks attached, 20 raised flags give 0.
    EXPECT_EQ(tracker.discard_outliers(std::vector<bool>(20, true), bare), 0u);
    EXPECT_EQ(num_landmarks(bare), 0u);
    // Flags of keypoints without a landmark are ignored.
    bare.add_landmark(m.lms[4], 4);
    std::vector<bool> flags(20, true);
    // Slot 4 holds the only landmark and is the only one not flagged, so the count is 1 although
    // 19 flags are raised.
    flags[4] = false;
    EXPECT_EQ(tracker.discard_outliers(flags, bare), 1u);
    EXPECT_EQ(bare.get_landmark(4), m.lms[4]);
}

// With fewer than five usable observations no pose is estimated: the way fails with its
// inlier line and the frame keeps its starting pose.
TEST(FrameTracker, TooFewObservationsForThePoseFail) {
    const small_map m = make_map(4, false);
    data::frame last = last_frame_of(m);
    const Eigen::Matrix4d last_pose = vslam_test::pose_at(Eigen::Vector3d(0.2, 0.0, 0.0));
    // A last pose different from identity makes it visible below where the current frame's pose
    // came from.
    last.set_pose_cw(last_pose);
    data::frame curr = observe(m, vslam_test::pose_at(Eigen::Vector3d(0.01, 0.0, 0.0)));
    // The threshold is lowered to 3 so that the 4 matches pass the first test and the failure
    // comes from the pose step, reported as 0 inliers.
    const module::frame_tracker tracker(&grid_camera(), 3, true);
    vslam_test::log_capture log(spdlog::level::debug);
    EXPECT_FALSE(tracker.bow_match_based_track(curr, last, m.keyfrm));
    EXPECT_NE(log.text().find("bow match based tracking failed: 0 inlier matches < 3"), std::string::npos)
        << log.text();
    // Unlike a failure for lack of matches, which leaves the identity, this one comes after the
    // last frame's pose was copied in as the starting point.
    EXPECT_TRUE(curr.get_pose_cw().isApprox(last_pose));
}

// The robust way needs no pose prediction: it starts from a last pose far from the truth.
TEST(FrameTracker, RobustWayFromADistantStart) {
    const small_map m = make_map(24, false);
    const Eigen::Matrix3d rot = Eigen::AngleAxisd(0.03, Eigen::Vector3d(0.2, 1.0, 0.1).normalized()).toRotationMatrix();
    Eigen::Matrix4d truth = Eigen::Matrix4d::Identity();
    truth.block<3, 3>(0, 0) = rot;
    // The translation of a world-to-camera pose is -R * c, which puts the camera centre c at (0.4,
    // 0.05, 0.2).
    truth.block<3, 1>(0, 3) = -rot * Eigen::Vector3d(0.4, 0.05, 0.2);
    data::frame curr = observe(m, truth);
    data::frame last = last_frame_of(m);
    last.set_pose_cw(vslam_test::pose_at(Eigen::Vector3d(0.0, 0.0, -0.3)));
    const module::frame_tracker tracker(&grid_camera(), 10, true);
    ASSERT_TRUE(tracker.robust_match_based_track(curr, last, m.keyfrm));
    // Up to 4 of the 24 landmarks may be lost in robust matching; the pose still has to meet its
    // tolerance.
    EXPECT_GE(num_landmarks(curr), 20u);
    EXPECT_TRUE(curr.get_pose_cw().isApprox(truth, 1e-4)) << curr.get_pose_cw();

    // Too few keyframe landmarks for the robust matches.
    const small_map few = make_map(9, false);
    data::frame other = observe(few, truth);
    vslam_test::log_capture log(spdlog::level::debug);
    EXPECT_FALSE(tracker.robust_match_based_track(other, last, few.keyfrm));
    // Only the start of the line is compared, so the test does not depend on how many matches were
    // found among the 9 landmarks.
    EXPECT_NE(log.text().find("robust match based tracking failed: "), std::string::npos);
    EXPECT_TRUE(other.get_pose_cw().isIdentity());
    EXPECT_EQ(num_landmarks(other), 0u);
}

// Each way places a rendered frame halfway between keyframes 5 and 6 of the rendered map.
TEST(FrameTracker, EachWayOnARenderedMap) {
    using vslam_test::rendered_map;
    const auto& m = rendered_map::get();
    const Eigen::Matrix4d truth = rendered_map::walk_pose(5.5);
    const data::frame last = m.frame_of_keyframe(5);
    // The motion of the half step before the last frame.
    const Eigen::Matrix4d velocity = rendered_map::walk_pose(5.0) * rendered_map::walk_pose(4.5).inverse();
    const double depth = m.scene_depth(5);
    // The map is const while the tracker takes a pointer to a non-const camera, hence the cast.
    const module::frame_tracker tracker(const_cast<camera::equirectangular*>(&m.camera), 10, true);
    for (const char* way : {"motion", "bow", "robust"}) {
        SCOPED_TRACE(way);
        // A fresh frame for each way, so that no pose or landmarks carry over from the previous
        // one.
        data::frame curr = m.frame_at(truth, 1);
        const std::string w = way;
        const bool tracked = w == "motion" ? tracker.motion_based_track(curr, last, velocity)
                             : w == "bow"  ? tracker.bow_match_based_track(curr, last, m.keyfrms[5])
                                           : tracker.robust_match_based_track(curr, last, m.keyfrms[5]);
        ASSERT_TRUE(tracked);
        const Eigen::Matrix4d pose = curr.get_pose_cw();
        // Angle of the rotation between estimate and truth, in degrees; equal rotations give 0.
        const double rot_err = Eigen::AngleAxisd(pose.topLeftCorner<3, 3>().transpose() * truth.topLeftCorner<3, 3>())
                                   .angle()
                               * 180.0 / M_PI;
        // Camera centres are compared because the translation column of a world-to-camera pose
        // also changes with rotation.
        const double pos_err = (vslam_test::camera_centre(pose) - vslam_test::camera_centre(truth)).norm();
        std::printf("%s way: %u landmarks, rotation %.3f deg, position %.2f %% of the scene depth %.2f m\n", way,
                    num_landmarks(curr), rot_err, 100.0 * pos_err / depth, depth);
        EXPECT_GE(num_landmarks(curr), 50u);
        EXPECT_LT(rot_err, 0.5);
        // The position limit scales with the scene: at a depth of 5 m, 2 % allows 0.1 m.
        EXPECT_LT(pos_err, 0.02 * depth);
    }
}

} // namespace
