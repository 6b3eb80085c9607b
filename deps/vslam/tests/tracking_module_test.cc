/*
 * Checks the tracker in two ways. The first tests build it over small synthetic maps without
 * threads, set its public fields by hand and call single steps, so each threshold can be hit
 * exactly. The later ones run a whole rig on a rendered walk: it is started, fed frames with
 * chosen timestamps and stopped, while other threads pause it or its mapping and loop modules.
 * Threads that use the rig are joined before it is stopped, and state shared with them is atomic.
 */
#include "tracking_module.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "config.h"
#include "data/bow_database.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "log_capture.h"
#include "point_map.h"
#include "slam_rig.h"

namespace {

using namespace vslam;
using std::chrono::milliseconds;

// A tracking module over the grid camera, without threads.
struct grid_tracker {
    // The tracker is given the addresses of map_db and bow_db, so it is declared after them:
    // members are built in declaration order and destroyed in reverse, and the databases outlive
    // it.
    grid_tracker()
        : map_db(15),
          bow_db(nullptr),
          cfg(std::make_shared<config>(YAML::Load("{}"), "")),
          tracker(cfg, &vslam_test::grid_camera(), &map_db, nullptr, &bow_db) {}
    data::map_database map_db;
    data::bow_database bow_db;
    std::shared_ptr<config> cfg;
    tracking_module tracker;
};

TEST(TrackingModule, LocalMapVerdictCountsAndSearchMargins) {
    struct count_case {
        int num_lms;
        double timestamp;
        // With one observation per landmark, a minimum of 2 leaves no reliable landmark and a
        // minimum of 1 makes all of them reliable. A minimum of 0 expects a count of 0, not all:
        // it means that nothing is counted.
        unsigned int min_num_obs;
        bool tracked;
        const char* line;
    };
    // Each limit is tested from both sides: at 0.5 s 39 matches fail and 40 pass, at 2.0 s 19 fail
    // and 20 pass. The frame's timestamp alone selects which limit holds.
    for (const auto& c : {count_case{39, 0.5, 2, false, "local map tracking failed: 39 matches < 40"},
                          count_case{40, 0.5, 1, true, nullptr}, count_case{19, 2.0, 1, false,
                                                                             "local map tracking failed: 19 matches < 20"},
                          count_case{20, 2.0, 0, true, nullptr}}) {
        SCOPED_TRACE(c.num_lms);
        grid_tracker g;
        const auto m = vslam_test::make_map(c.num_lms, false, vslam_test::grid_camera(), 8, 70.0);
        g.tracker.current_frame = vslam_test::last_frame_of(m);
        g.tracker.current_frame.timestamp_ = c.timestamp;
        vslam_test::log_capture log(spdlog::level::debug);
        // 99 equals none of the expected counts, so an output the call leaves unwritten makes the
        // test fail.
        unsigned int num_tracked = 99;
        unsigned int num_reliable = 99;
        EXPECT_EQ(g.tracker.optimize_current_frame_with_local_map(num_tracked, num_reliable, c.min_num_obs), c.tracked);
        EXPECT_EQ(num_tracked, static_cast<unsigned int>(c.num_lms));
        // Each landmark has one observation.
        EXPECT_EQ(num_reliable, c.min_num_obs == 1 ? num_tracked : 0u);
        if (c.line) {
            EXPECT_NE(log.text().find(c.line), std::string::npos) << log.text();
        }
    }

    // Keypoints 12 px off their landmarks' projections: found with 20 px, not with 5.
    struct margin_case {
        unsigned int frame_id;
        unsigned int last_reloc_frame_id;
        bool found;
    };
    const auto m = vslam_test::make_map(12, false);
    // The wide margin holds up to one frame after the last relocalisation: with relocalisation at
    // 10, frame 11 still finds its landmarks and frame 12 does not. The cases with 0 show the same
    // limit at the start of the ids.
    for (const auto& c : {margin_case{0, 0, true}, margin_case{1, 0, true}, margin_case{2, 0, false},
                          margin_case{11, 10, true}, margin_case{12, 10, false}}) {
        SCOPED_TRACE(c.frame_id);
        grid_tracker g;
        std::vector<int> all(12);
        for (int i = 0; i < 12; ++i) {
            all[i] = i;
        }
        g.tracker.current_frame = vslam_test::observe(m, Eigen::Matrix4d::Identity(), vslam_test::grid_camera(), all, 12.0f);
        g.tracker.current_frame.id_ = c.frame_id;
        g.tracker.last_reloc_frame_id = c.last_reloc_frame_id;
        // Set by hand because the search is called alone here, with no earlier step to collect the
        // local landmarks.
        g.tracker.local_landmarks = m.lms;
        g.tracker.search_local_landmarks();
        EXPECT_EQ(vslam_test::num_landmarks(g.tracker.current_frame), c.found ? 12u : 0u);
    }
}

TEST(TrackingModule, MotionModelWaitsTwoFramesAfterARelocalisation) {
    struct motion_case {
        unsigned int frame_id;
        bool velocity_is_valid;
        bool tried;
    };
    const auto m = vslam_test::make_map(30, false, vslam_test::grid_camera(), 6, 90.0);
    // With relocalisation at frame 10, frame 12 is too early even with a valid velocity, and 13 is
    // the first that may use it. The last case shows that the frame distance alone is not enough.
    for (const auto& c : {motion_case{12, true, false}, motion_case{13, true, true}, motion_case{13, false, false}}) {
        SCOPED_TRACE(c.frame_id);
        grid_tracker g;
        g.tracker.last_reloc_frame_id = 10;
        g.tracker.velocity_is_valid = c.velocity_is_valid;
        // The last frame holds no landmark, so a motion-model attempt fails; the BoW way with
        // the reference keyframe succeeds.
        g.tracker.last_frame = vslam_test::observe(m, Eigen::Matrix4d::Identity());
        g.tracker.current_frame = vslam_test::observe(m, Eigen::Matrix4d::Identity());
        g.tracker.current_frame.id_ = c.frame_id;
        g.tracker.current_frame.bow_vector_[1] = 1.0f;
        g.tracker.current_frame.ref_keyframe_ = m.keyfrm;
        vslam_test::log_capture log(spdlog::level::debug);
        // Tracking succeeds in all three cases, so the return value cannot tell which way was
        // taken; only the logged failure of the motion model can.
        EXPECT_TRUE(g.tracker.track_current_frame());
        EXPECT_EQ(log.text().find("motion based tracking failed") != std::string::npos, c.tried) << log.text();
    }
}

TEST(TrackingModule, ReplacedLandmarksMoveInTheLastFrame) {
    grid_tracker g;
    const auto m = vslam_test::make_map(4, true);
    g.tracker.last_frame = vslam_test::last_frame_of(m);
    // 0 is replaced by 2, which the frame holds at keypoint 2; 3 is replaced by a landmark it
    // does not hold; a landmark the frame does not hold is ignored.
    const auto fresh = std::make_shared<data::landmark>(50, Eigen::Vector3d(0, 0, 5), m.keyfrm);
    const auto outside = std::make_shared<data::landmark>(51, Eigen::Vector3d(0, 0, 5), m.keyfrm);
    // Traced by keypoint: 0 takes landmark 2, and keypoint 2 is emptied so that one landmark is
    // not held twice; 3 takes fresh. The entry for outside must not bring landmark 1 in anywhere
    // else, so keypoint 1 keeps it.
    landmark_map<std::shared_ptr<data::landmark>> replaced{
        {m.lms[0], m.lms[2]}, {m.lms[3], fresh}, {outside, m.lms[1]}};
    g.tracker.replace_landmarks_in_last_frm(replaced);
    EXPECT_EQ(g.tracker.last_frame.get_landmark(0), m.lms[2]);
    EXPECT_EQ(g.tracker.last_frame.get_landmark(1), m.lms[1]);
    EXPECT_EQ(g.tracker.last_frame.get_landmark(2), nullptr);
    EXPECT_EQ(g.tracker.last_frame.get_landmark(3), fresh);
}

TEST(TrackingModule, KeyframeInsertionStopsAfterTheStepInProgress) {
    grid_tracker g;
    // Holding this mutex plays the part of a keyframe insertion in progress; the stop request has
    // to wait until it is released.
    std::unique_lock<std::mutex> step(g.tracker.keyframe_insertion_mutex);
    auto stop = g.tracker.async_stop_keyframe_insertion();
    EXPECT_EQ(stop.wait_for(milliseconds(50)), std::future_status::timeout);
    EXPECT_FALSE(g.tracker.keyframe_insertion_stopped);
    step.unlock();
    // The five seconds are only an upper bound for slow machines; the future is expected soon
    // after the unlock.
    ASSERT_EQ(stop.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(g.tracker.keyframe_insertion_is_stopped());
    // get() waits until the start request has been carried out, otherwise the next check could
    // still see the stopped state.
    g.tracker.async_start_keyframe_insertion().get();
    EXPECT_FALSE(g.tracker.keyframe_insertion_is_stopped());

    // Without a request nothing pauses; a request is served on every call.
    EXPECT_FALSE(g.tracker.pause_if_requested());
    auto paused = g.tracker.async_pause();
    // A zero wait only polls. The request alone does not complete the future; the tracking side
    // does that when it calls pause_if_requested().
    EXPECT_EQ(paused.wait_for(milliseconds(0)), std::future_status::timeout);
    EXPECT_TRUE(g.tracker.pause_if_requested());
    EXPECT_EQ(paused.wait_for(milliseconds(0)), std::future_status::ready);
    // The served request stays in force until resume(), so a second call reports the pause again.
    EXPECT_TRUE(g.tracker.pause_if_requested());
    EXPECT_TRUE(g.tracker.is_paused());
    g.tracker.resume();
    EXPECT_FALSE(g.tracker.is_paused());
    EXPECT_FALSE(g.tracker.pause_if_requested());
}

TEST(TrackingModule, EarlyLossResetsAndTheF2fSwitchIsAtFiveSeconds) {
    const auto& walk = vslam_test::slow_walk();
    ASSERT_FALSE(walk.images.empty());
    vslam_test::log_capture log;
    vslam_test::slam_rig rig(walk.cols, "", walk.training());
    rig.start();
    // An even image offers no corners to detect, so feeding it makes tracking fail at a chosen
    // time.
    const cv::Mat blank = cv::Mat::zeros(walk.images[0].size(), CV_8UC1);

    // Feeds walk frames from next on until initialised, then count more at t_init + offset + k/32.
    std::size_t next = 0;
    // next is captured by reference, so a second call carries on along the walk instead of
    // starting over.
    auto initialise = [&] {
        while (next < walk.images.size() && rig.tracker->tracking_state != tracker_state_t::Tracking) {
            rig.feed(walk.images[next], next / 32.0);
            ++next;
        }
        // Inside a lambda a fatal assertion returns from the lambda only; the test body goes on
        // after it.
        ASSERT_EQ(rig.tracker->tracking_state, tracker_state_t::Tracking);
        // The frame that completed the initialisation still computed its rotation.
        EXPECT_TRUE(rig.tracker->f2f_rotation_needed);
    };
    initialise();
    // The five seconds run from the initial frame, not from the later frame that completed the
    // initialisation.
    double t_init = rig.tracker->initializer.get_initial_frame_timestamp();
    // The last of these ten frames lies at 4.8125 s, still before the blank one at 4.9 s, so
    // timestamps keep rising.
    for (int k = 1; k <= 10; ++k, ++next) {
        ASSERT_TRUE(rig.feed(walk.images[next], t_init + 4.5 + k / 32.0));
        EXPECT_TRUE(rig.tracker->f2f_rotation_needed);
    }
    // Lost at 4.9 s: the system resets and the frame gets no pose.
    EXPECT_FALSE(rig.feed(blank, t_init + 4.9));
    EXPECT_EQ(rig.tracker->tracking_state, tracker_state_t::Initializing);
    EXPECT_EQ(rig.map_db.get_num_keyframes(), 0u);
    EXPECT_NE(log.text().find("tracking lost within 5 sec after initialization"), std::string::npos);

    // Again from the walk; ids restarted at 0.
    initialise();
    // The reset began a new initialisation, so the old start time no longer applies and is read
    // again.
    t_init = rig.tracker->initializer.get_initial_frame_timestamp();
    // Exactly 5.0 s still computes the rotation, and 5.03125 s is the first that does not. Steps
    // of 1/32 s are exact in binary, so rounding does not blur this limit.
    ASSERT_TRUE(rig.feed(walk.images[next++], t_init + 5.0));
    EXPECT_TRUE(rig.tracker->f2f_rotation_needed);
    ASSERT_TRUE(rig.feed(walk.images[next++], t_init + 5.0 + 1 / 32.0));
    EXPECT_FALSE(rig.tracker->f2f_rotation_needed);
    EXPECT_EQ(rig.tracker->tracking_state, tracker_state_t::Tracking);
    // Lost at 5.0 s and more: no reset.
    rig.feed(blank, t_init + 5.0 + 2 / 32.0);
    EXPECT_EQ(rig.tracker->tracking_state, tracker_state_t::Lost);
    // The rotation was switched off two frames earlier; losing track switches it on again, while
    // the map is kept.
    EXPECT_TRUE(rig.tracker->f2f_rotation_needed);
    EXPECT_GE(rig.map_db.get_num_keyframes(), 2u);
    rig.stop();
}

TEST(TrackingModule, PauseHandshakeAndReset) {
    const auto& walk = vslam_test::slow_walk();
    ASSERT_FALSE(walk.images.empty());
    vslam_test::slam_rig rig(walk.cols, "", walk.training());
    rig.start();
    std::atomic<std::size_t> fed{0};
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        for (std::size_t i = 0; i < 80 && !stop; ++i) {
            rig.feed(walk.images[i], i / 32.0);
            // Counted only after feed() has returned, so fed is the number of finished frames.
            fed = i + 1;
        }
    });
    // Waits until 50 of the 80 frames are through, so that the pause falls in the middle of
    // feeding.
    while (fed < 50) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    auto paused = rig.tracker->async_pause();
    ASSERT_EQ(paused.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const std::size_t at_pause = fed;
    std::this_thread::sleep_for(milliseconds(60));
    // One more frame is allowed, since a feed() may return, and be counted, just after fed was
    // read. Anything above that means the pause does not hold.
    EXPECT_LE(fed.load(), at_pause + 1);
    rig.tracker->resume();
    feeder.join();
    EXPECT_EQ(fed.load(), 80u);
    ASSERT_EQ(rig.tracker->tracking_state, tracker_state_t::Tracking);

    const unsigned int last_frame_id = rig.tracker->last_frame.id_;
    // Taken before the reset, because its BoW vector serves as the query both before and after.
    // The first query must find something, or the empty result later would prove nothing.
    const auto last_keyfrm = rig.map_db.get_last_inserted_keyframe();
    ASSERT_TRUE(last_keyfrm);
    EXPECT_FALSE(rig.bow_db->acquire_keyframes(last_keyfrm->bow_vector_, 0.0f, {}).empty());
    rig.tracker->reset();
    EXPECT_EQ(rig.map_db.get_num_keyframes(), 0u);
    EXPECT_EQ(rig.map_db.get_num_landmarks(), 0u);
    EXPECT_TRUE(rig.bow_db->acquire_keyframes(last_keyfrm->bow_vector_, 0.0f, {}).empty());
    EXPECT_EQ(rig.tracker->tracking_state, tracker_state_t::Initializing);
    // The reset leaves the last frame in place with its old id, while the id counter restarts: the
    // next frame built gets 0.
    EXPECT_EQ(rig.tracker->last_frame.id_, last_frame_id);
    EXPECT_EQ(data::frame(0.0, &rig.cam, &rig.orb, {}, {}).id_, 0u);
    rig.stop();
}

} // namespace

namespace {

TEST(ModuleThreads, ResetsPausesAndResumesOverSixHundredFrames) {
    const auto& walk = vslam_test::slow_walk();
    ASSERT_FALSE(walk.images.empty());
    vslam_test::slam_rig rig(walk.cols, "", walk.training());
    rig.start();
    std::atomic<unsigned int> fed{0};
    std::atomic<bool> done{false};
    std::atomic<unsigned int> num_pauses{0};
    std::atomic<unsigned int> num_resets{0};
    std::atomic<unsigned int> num_poses{0};
    // Every 30 frames both modules are paused and resumed from a second thread.
    std::thread pauser([&] {
        unsigned int next = 30;
        while (!done) {
            // Each round waits for the next multiple of 30. If a round took longer than 30 frames,
            // the following one starts at once.
            if (fed < next) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            next += 30;
            const auto mapping_paused = rig.mapper->async_pause();
            mapping_paused.wait_for(std::chrono::seconds(20));
            const auto loop_paused = rig.global_optimizer->async_pause();
            // Waits up to 4000 times 5 ms, 20 s like the wait for mapping, but in slices, so that
            // a terminated optimizer ends the wait early.
            for (int slice = 0; slice < 4000 && !rig.global_optimizer->is_terminated() &&
                                loop_paused.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready;
                 ++slice) {
            }
            // Both are resumed even when a wait ran out, so no pause request is carried into the
            // next round.
            rig.mapper->resume();
            rig.global_optimizer->resume();
            ++num_pauses;
        }
    });
    // 600 frames of the walk, forth and back, with a tracking reset between frames every 50.
    std::promise<void> finished;
    std::thread feeder([&] {
        const std::size_t n = walk.images.size();
        for (unsigned int i = 0; i < 600; ++i) {
            if (i != 0 && i % 50 == 0) {
                // Called on the thread that also feeds, so a reset falls between two frames and
                // never inside feed().
                rig.tracker->reset();
                ++num_resets;
            }
            // Walks the images to the end and back without a jump. With n = 5 the indices run 0 1
            // 2 3 4 3 2 1 0 1, and each turning image comes once. At least two images are needed,
            // as n - 1 is a divisor.
            const std::size_t k = (i / (n - 1)) % 2 == 0 ? i % (n - 1) : n - 1 - i % (n - 1);
            num_poses += rig.feed(walk.images[k], i / 32.0) ? 1 : 0;
            fed = i + 1;
        }
        finished.set_value();
    });
    // If the threads hang, joining them would block for good, and leaving the scope with joinable
    // threads would call std::terminate. The process is therefore ended here, with stdio flushed
    // first because _Exit need not do it.
    if (finished.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the threads hang: " << fed.load() << " frames fed";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    // Must precede pauser.join(), since the pauser loops until it sees this flag. The rig is
    // stopped only after both threads are gone.
    done = true;
    feeder.join();
    pauser.join();
    rig.stop();
    EXPECT_EQ(fed.load(), 600u);
    // Resets fall at frames 50, 100 and so on up to 550, which makes 11.
    EXPECT_EQ(num_resets.load(), 11u);
    // 600 frames offer up to 20 rounds; the lower bound leaves room for rounds that fall behind
    // the feeding.
    EXPECT_GE(num_pauses.load(), 15u);
    EXPECT_GT(num_poses.load(), 200u);
    EXPECT_FALSE(rig.mapper->has_failed());
    EXPECT_FALSE(rig.global_optimizer->has_failed());
}

} // namespace
