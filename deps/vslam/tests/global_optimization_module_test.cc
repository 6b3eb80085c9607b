#include "global_optimization_module.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "data/graph_node.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "log_capture.h"
#include "mapping_module.h"
#include "module/loop_bundle_adjuster.h"
#include "point_map.h"
#include "slam_rig.h"

namespace {

using namespace vslam;
using std::chrono::milliseconds;
using stage = module::loop_bundle_adjuster::stage;

using vslam_test::becomes_true_within;
using vslam_test::ready_within;

TEST(GlobalOptimizationModule, RequestsAreSharedThenRenewedAndAResetDropsTheQueue) {
    data::map_database map_db(15);
    global_optimization_module global(&map_db, nullptr, nullptr, YAML::Load("{}"), false);
    EXPECT_TRUE(global.is_terminated());
    unsigned int checked = 0;
    global.set_keyframe_hook([&](const std::shared_ptr<data::keyframe>&) { ++checked; });

    const auto first = global.async_pause();
    const auto second = global.async_pause();
    vslam_test::log_capture log;
    std::thread loop([&] { global.run(); });
    ASSERT_TRUE(ready_within(first, 5000));
    EXPECT_TRUE(ready_within(second, 0));
    EXPECT_TRUE(global.is_paused());
    // A pause of the paused module waits for the next pause.
    const auto again = global.async_pause();
    EXPECT_FALSE(ready_within(again, 50));

    // Keyframes queued while paused are dropped by the reset unchecked.
    const auto m = vslam_test::make_map(3, true);
    for (unsigned int id = 10; id < 13; ++id) {
        global.queue_keyframe(vslam_test::keyframe_of(id, vslam_test::grid_camera(), m.keyfrm->observation_));
    }
    EXPECT_EQ(global.num_queued_keyframes(), 3u);
    ASSERT_TRUE(ready_within(global.async_reset(), 5000));
    EXPECT_EQ(global.num_queued_keyframes(), 0u);
    // The reset broke the pause wait, and the pause request made it pause again.
    EXPECT_TRUE(becomes_true_within([&] { return log.text().find("pause global optimization module") !=
                                                 log.text().rfind("pause global optimization module"); },
                                    5000));
    EXPECT_TRUE(ready_within(again, 5000));
    global.resume();
    EXPECT_FALSE(global.is_paused());
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_EQ(checked, 0u);

    const auto terminated = global.async_terminate();
    ASSERT_TRUE(ready_within(terminated, 5000));
    loop.join();
    EXPECT_TRUE(global.is_terminated());
    const std::string before = log.text();
    global.resume();
    EXPECT_EQ(log.text(), before);
    EXPECT_NE(before.find("reset global optimization module"), std::string::npos);
    EXPECT_NE(before.find("terminate global optimization module"), std::string::npos);
}

// Two laps around the pillar fed to the rig, its threads running; the loop is closed unless the
// test fails.
void close_the_pillar_loop(vslam_test::slam_rig& rig, const vslam_test::log_capture& log) {
    const auto& seq = vslam_test::pillar_loop();
    rig.start();
    for (std::size_t i = 0; i < seq.images.size(); ++i) {
        rig.feed(seq.images[i], i / 32.0);
    }
    // The second lap is tracked against the first lap's landmarks, so its keyframes are
    // connected to the first lap's keyframes of the same place and the detector's query leaves
    // those out. Unless detection finds a loop, the loop is posted between the last keyframe and
    // the first lap's keyframe of the same place, and validated and corrected the same way.
    if (!becomes_true_within([&] { return log.text().find("detect loop: keyframe ") != std::string::npos; }, 3000)) {
        const auto curr = rig.map_db.get_last_inserted_keyframe();
        ASSERT_TRUE(curr);
        const double lap = 330 / 32.0;
        std::shared_ptr<data::keyframe> cand;
        for (const auto& k : rig.map_db.get_all_keyframes()) {
            if (!cand || std::abs(k->timestamp_ + lap - curr->timestamp_) < std::abs(cand->timestamp_ + lap - curr->timestamp_)) {
                cand = k;
            }
        }
        ASSERT_TRUE(cand);
        rig.global_optimizer->request_loop_closure({cand->id_, curr->id_});
    }
    ASSERT_TRUE(becomes_true_within([&] { return log.text().find("updated the map") != std::string::npos; }, 30000))
        << log.text();
}

TEST(GlobalOptimizationModule, LoopAroundThePillarIsClosed) {
    const auto& seq = vslam_test::pillar_loop();
    ASSERT_FALSE(seq.images.empty());
    vslam_test::log_capture log;
    vslam_test::slam_rig rig(seq.cols, "{KeyframeInserter: {max_interval: 0.25}}", seq.training(10, 330));
    ASSERT_NO_FATAL_FAILURE(close_the_pillar_loop(rig, log));
    rig.stop();
    const std::string text = log.text();
    const auto at = text.find("detect loop: keyframe ");
    ASSERT_NE(at, std::string::npos);
    unsigned int cand_id = 0;
    unsigned int curr_id = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "detect loop: keyframe %u - keyframe %u", &cand_id, &curr_id), 2);
    EXPECT_LT(cand_id, curr_id);
    const auto cand = rig.map_db.get_keyframe(cand_id);
    const auto curr = rig.map_db.get_keyframe(curr_id);
    ASSERT_TRUE(cand && curr);
    EXPECT_EQ(cand->graph_node_->get_loop_edges().count(curr), 1u);
    EXPECT_EQ(curr->graph_node_->get_loop_edges().count(cand), 1u);
    EXPECT_NE(text.find("start loop bundle adjustment"), std::string::npos);
    EXPECT_EQ(text.find("The feature to merge two spanning trees"), std::string::npos);
    EXPECT_FALSE(rig.global_optimizer->loop_BA_is_running());
}

// A loop corrected again while the loop bundle adjustment of the last correction writes its
// result: that adjustment pauses the mapping module for its write and resumes it after, and the
// new correction keeps the module paused for its whole change nonetheless.
TEST(GlobalOptimizationModule, ACorrectionKeepsMappingPausedWhileAnEarlierAdjustmentEnds) {
    const auto& seq = vslam_test::pillar_loop();
    ASSERT_FALSE(seq.images.empty());
    vslam_test::log_capture log;
    vslam_test::slam_rig rig(seq.cols, "{KeyframeInserter: {max_interval: 0.25}}", seq.training(10, 330));
    ASSERT_NO_FATAL_FAILURE(close_the_pillar_loop(rig, log));

    // The next adjustment is held at its write, the mapping module paused for it.
    auto& global = *rig.global_optimizer;
    std::atomic<bool> writing{false}, release{false};
    global.loop_bundle_adjuster().set_stage_hook([&](stage s) {
        if (s != stage::updating) {
            return;
        }
        writing = true;
        becomes_true_within([&] { return release.load(); }, 3000);
    });
    global.correct_loop();
    ASSERT_TRUE(becomes_true_within([&] { return writing.load(); }, 30000));
    std::atomic<int> paused{-1};
    global.set_correction_hook([&] { paused = rig.mapper->is_paused() ? 1 : 0; });
    std::thread again([&] { global.correct_loop(); });
    // The correction asks for its pause at once, or waits for the adjustment to end first.
    becomes_true_within([&] { return rig.mapper->pause_is_requested(); }, 500);
    release = true;
    again.join();
    EXPECT_EQ(paused.load(), 1) << "the mapping module ran during the correction";
    ASSERT_TRUE(becomes_true_within([&] { return !global.loop_BA_is_running(); }, 30000));
    rig.stop();
}

// The walk's map, its threads stopped, with the loop bundle adjuster of its global module.
struct walked_map {
    explicit walked_map(bool keep_running = false)
        : rig(vslam_test::slow_walk().cols, "", vslam_test::slow_walk().training()) {
        const auto& walk = vslam_test::slow_walk();
        rig.start();
        for (std::size_t i = 0; i < walk.images.size(); ++i) {
            rig.feed(walk.images[i], i / 32.0);
        }
        if (!keep_running) {
            rig.stop();
        }
    }
    vslam_test::slam_rig rig;
};

TEST(LoopBundleAdjuster, AnAbortLeavesTheMapAndLaterKeyframesFollowTheirParents) {
    walked_map w;
    auto& adjuster = w.rig.global_optimizer->loop_bundle_adjuster();
    const auto keyfrms = w.rig.map_db.get_all_keyframes();
    ASSERT_GE(keyfrms.size(), 5u);
    auto curr = keyfrms.front();
    for (const auto& k : keyfrms) {
        curr = curr->id_ < k->id_ ? k : curr;
    }
    std::vector<Eigen::Matrix4d, Eigen::aligned_allocator<Eigen::Matrix4d>> poses;
    for (const auto& k : keyfrms) {
        poses.push_back(k->get_pose_cw());
    }
    const auto lm = curr->get_landmarks();
    std::vector<Eigen::Vector3d> positions;
    for (const auto& l : lm) {
        positions.push_back(l ? l->get_pos_in_world() : Eigen::Vector3d::Zero());
    }

    vslam_test::log_capture log;
    adjuster.set_stage_hook([&](stage s) {
        if (s == stage::adjusting) {
            adjuster.abort();
        }
    });
    adjuster.optimize(curr);
    EXPECT_NE(log.text().find("abort loop bundle adjustment"), std::string::npos);
    EXPECT_FALSE(adjuster.is_running());
    for (std::size_t i = 0; i < keyfrms.size(); ++i) {
        EXPECT_EQ(keyfrms[i]->get_pose_cw(), poses[i]);
    }
    for (std::size_t i = 0; i < lm.size(); ++i) {
        if (lm[i]) {
            EXPECT_EQ(lm[i]->get_pos_in_world(), positions[i]);
        }
    }

    // A keyframe made during the adjustment, a spanning child of the current keyframe.
    std::shared_ptr<data::keyframe> child;
    Eigen::Matrix4d offset = vslam_test::pose_at(Eigen::Vector3d(0.05, 0.0, 0.02));
    adjuster.set_stage_hook([&](stage s) {
        if (s == stage::adjusting) {
            child = data::keyframe::make_keyframe(1000, 0.0, offset * curr->get_pose_cw(), curr->camera_,
                                                  curr->orb_params_, curr->observation_, {}, {});
            child->graph_node_->set_spanning_parent(curr);
            curr->graph_node_->add_spanning_child(child);
        }
    });
    const Eigen::Matrix4d curr_before = curr->get_pose_cw();
    adjuster.optimize(curr);
    EXPECT_NE(log.text().find("updated the map"), std::string::npos);
    EXPECT_FALSE(adjuster.is_running());
    ASSERT_TRUE(child);
    EXPECT_GT((curr->get_pose_cw() - curr_before).norm(), 1e-9);
    EXPECT_LT((child->get_pose_cw() * curr->get_pose_wc() - offset).norm(), 1e-9);
}

TEST(ModuleThreads, AnExceptionEndsOnlyItsModule) {
    const auto& walk = vslam_test::slow_walk();
    ASSERT_FALSE(walk.images.empty());
    struct thread_case {
        const char* module;
        const char* line;
    };
    for (const auto& c : {thread_case{"mapping", "critical mapping module ended by an exception: broken invariant"},
                          thread_case{"loop closing",
                                      "critical global optimization module ended by an exception: broken invariant"}}) {
        SCOPED_TRACE(c.module);
        vslam_test::slam_rig rig(walk.cols, "", walk.training());
        const bool mapping = std::string(c.module) == "mapping";
        const auto fail = [](const std::shared_ptr<data::keyframe>&) { throw std::out_of_range("broken invariant"); };
        vslam_test::log_capture log;
        if (mapping) {
            rig.mapper->set_keyframe_hook(fail);
        }
        else {
            rig.global_optimizer->set_keyframe_hook(fail);
        }
        rig.start();
        std::size_t i = 0;
        const auto failed = [&] {
            return mapping ? rig.mapper->has_failed() : rig.global_optimizer->has_failed();
        };
        for (; i < walk.images.size() && !failed(); ++i) {
            rig.feed(walk.images[i], i / 32.0);
        }
        ASSERT_TRUE(becomes_true_within(failed, 10000));
        EXPECT_NE(log.text().find(c.line), std::string::npos) << log.text();
        if (mapping) {
            EXPECT_TRUE(rig.mapper->is_terminated());
            EXPECT_TRUE(ready_within(rig.mapper->async_pause(), 0));
            EXPECT_TRUE(ready_within(rig.mapper->async_reset(), 0));
            EXPECT_TRUE(ready_within(rig.mapper->async_terminate(), 0));
        }
        else {
            EXPECT_TRUE(rig.global_optimizer->is_terminated());
            EXPECT_TRUE(ready_within(rig.global_optimizer->async_pause(), 0));
            EXPECT_TRUE(ready_within(rig.global_optimizer->async_reset(), 0));
            EXPECT_TRUE(ready_within(rig.global_optimizer->async_terminate(), 0));
        }
        // Tracking goes on and still gives each frame's rotation: without mapping it always
        // estimates it.
        unsigned int rotations = 0;
        const std::size_t end = std::min(i + 20, walk.images.size());
        for (; i < end; ++i) {
            rig.feed(walk.images[i], i / 32.0);
            if (mapping) {
                EXPECT_TRUE(rig.tracker->f2f_rotation_needed);
            }
            rotations += rig.tracker->get_f2f_rot_cp().isIdentity(1e-12) ? 0 : 1;
        }
        if (mapping) {
            EXPECT_GE(rotations, 15u);
        }
        // A tracking reset does not wait for the ended module.
        rig.tracker->reset();
        EXPECT_EQ(rig.map_db.get_num_keyframes(), 0u);
        rig.stop();
    }

    // The loop bundle adjuster resumes mapping when its update throws after pausing it.
    walked_map w(true);
    auto& adjuster = w.rig.global_optimizer->loop_bundle_adjuster();
    adjuster.set_stage_hook([](stage s) {
        if (s == stage::updating) {
            throw std::out_of_range("unordered_map::at: key not found");
        }
    });
    EXPECT_THROW(adjuster.optimize(w.rig.map_db.get_last_inserted_keyframe()), std::out_of_range);
    EXPECT_FALSE(adjuster.is_running());
    EXPECT_FALSE(w.rig.mapper->is_paused());
    w.rig.stop();
}

} // namespace
