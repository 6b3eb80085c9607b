/*
 * Exercises the mapping module both on its own thread and by direct calls. The configuration and
 * fusion tests build a module on a bare map database with null for the other two pointers, while
 * the rest go through a rig that feeds it camera images. In the threaded test the order matters:
 * feed, start, pause, resume, reset, terminate, stop. Hooks installed on the module let the tests
 * hold its thread or record what it visits. Results are read from futures, the captured log and
 * the keyframes' landmark slots.
 */
#include "mapping_module.h"

#include <atomic>
#include <future>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "data/graph_node.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "log_capture.h"
#include "point_map.h"
#include "slam_rig.h"

namespace {

using namespace vslam;
using std::chrono::milliseconds;

using vslam_test::becomes_true_within;
using vslam_test::ready_within;

// The presence of a key, not its value, picks the mode. With neither key the ratio mode applies at
// 0.02, and a null baseline_dist_thr still selects the absolute mode, with 1.0 as its value.
TEST(MappingModule, BaselineKeys) {
    struct baseline_case {
        const char* yaml;
        bool ratio;
        double value;
    };
    for (const auto& c : {baseline_case{"{}", true, 0.02}, baseline_case{"{baseline_dist_thr_ratio: 0.05}", true, 0.05},
                          baseline_case{"{baseline_dist_thr: ~}", false, 1.0},
                          baseline_case{"{baseline_dist_thr: 0.3}", false, 0.3}}) {
        SCOPED_TRACE(c.yaml);
        data::map_database map_db(15);
        mapping_module mapper(YAML::Load(c.yaml), &map_db, nullptr, nullptr);
        EXPECT_EQ(mapper.uses_baseline_dist_thr_ratio(), c.ratio);
        EXPECT_EQ(c.ratio ? mapper.baseline_dist_thr_ratio() : mapper.baseline_dist_thr(), c.value);
    }
    data::map_database map_db(15);
    // A plain try block is used because the message is compared too. If the constructor does not
    // throw, FAIL() ends the test there.
    try {
        mapping_module mapper(YAML::Load("{baseline_dist_thr: 1, baseline_dist_thr_ratio: 0.1}"), &map_db, nullptr,
                              nullptr);
        FAIL() << "no error";
    }
    catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Do not set both baseline_dist_thr_ratio and baseline_dist_thr.");
    }
}

TEST(MappingModule, PauseMapsTheQueuedKeyframesFirstThenResetAndTerminate) {
    const auto& walk = vslam_test::slow_walk();
    ASSERT_FALSE(walk.images.empty());
    vslam_test::slam_rig rig(walk.cols, "", walk.training());
    std::vector<unsigned int> mapped;
    // Guards mapped, which the hook fills on the mapping thread while the test body reads it.
    std::mutex mtx;
    std::promise<void> go;
    // A shared future stays ready once set, so the hook can wait on it for every keyframe: only
    // calls made before go.set_value() block.
    const std::shared_future<void> going = go.get_future().share();
    // The mapping thread holds on to the first keyframe until the pause has been asked for.
    rig.mapper->set_keyframe_hook([&](const std::shared_ptr<data::keyframe>& keyfrm) {
        {
            std::lock_guard<std::mutex> lock(mtx);
            mapped.push_back(keyfrm->id_);
        }
        // The lock is already released here, so the held thread does not keep the test body from
        // taking mtx. The wait is bounded, so a missing signal cannot hold the thread forever.
        going.wait_for(std::chrono::seconds(10));
    });
    // Initialise before the mapping thread runs: the two keyframes wait in its queue.
    std::size_t i = 0;
    // Stops at the first frame that reaches Tracking, or when the images run out. Timestamps are
    // 1/32 s apart, which a double holds exactly.
    while (i < walk.images.size() && rig.tracker->tracking_state != tracker_state_t::Tracking) {
        rig.feed(walk.images[i], i / 32.0);
        ++i;
    }
    // The later counts rest on this: one keyframe left after the thread takes the first, then two
    // mapped.
    ASSERT_EQ(rig.mapper->num_queued_keyframes(), 2u);
    vslam_test::log_capture log;
    rig.start(true, false);
    // Waits until the first keyframe has left the queue, so the pause arrives while the thread is
    // busy and one more keyframe is still waiting.
    ASSERT_TRUE(becomes_true_within([&] { return rig.mapper->num_queued_keyframes() == 1; }, 5000));
    const auto paused = rig.mapper->async_pause();
    EXPECT_TRUE(rig.mapper->pause_is_requested());
    // The request is already visible, but its future must stay pending while the hook holds the
    // first keyframe.
    EXPECT_FALSE(ready_within(paused, 20));
    // Frees the first keyframe; the hook call for the second passes straight through, as the
    // future is now set.
    go.set_value();
    ASSERT_TRUE(ready_within(paused, 20000));
    EXPECT_TRUE(rig.mapper->is_paused());
    {
        std::lock_guard<std::mutex> lock(mtx);
        EXPECT_EQ(mapped.size(), 2u);
    }
    EXPECT_EQ(rig.mapper->num_queued_keyframes(), 0u);
    EXPECT_TRUE(rig.tracker->keyframe_insertion_is_stopped());
    // The spanning root is never handed to loop closing.
    EXPECT_EQ(rig.global_optimizer->num_queued_keyframes(), 1u);
    // A pause of the paused module is ready at once.
    EXPECT_TRUE(ready_within(rig.mapper->async_pause(), 0));

    rig.mapper->resume();
    // Polled rather than checked at once, since keyframe insertion need not be open again by the
    // time resume() returns.
    EXPECT_TRUE(becomes_true_within([&] { return !rig.tracker->keyframe_insertion_is_stopped(); }, 5000));
    EXPECT_FALSE(rig.mapper->is_paused());

    // A reset request is answered by the thread.
    EXPECT_TRUE(ready_within(rig.mapper->async_reset(), 5000));

    const auto terminated = rig.mapper->async_terminate();
    ASSERT_TRUE(ready_within(terminated, 5000));
    EXPECT_TRUE(rig.mapper->is_terminated());
    EXPECT_TRUE(rig.mapper->is_paused());
    // After termination a resume has no effect: the module still reports paused, and a new pause
    // request is ready at once.
    rig.mapper->resume();
    EXPECT_TRUE(rig.mapper->is_paused());
    EXPECT_TRUE(ready_within(rig.mapper->async_pause(), 0));
    // Snapshot taken before the stop. The last check reads the log afresh, because the closing
    // line may be written after this point.
    const std::string text = log.text();
    EXPECT_NE(text.find("pause mapping module"), std::string::npos);
    EXPECT_NE(text.find("reset mapping module"), std::string::npos);
    // One resume before the termination; none after it.
    EXPECT_EQ(text.find("resume mapping module"), text.rfind("resume mapping module"));
    // The thread logs its end after answering the request.
    rig.stop();
    EXPECT_NE(log.text().find("terminate mapping module"), std::string::npos);
}

TEST(MappingModule, AbortedLandmarkCreationVisitsTwoNeighbours) {
    const auto& walk = vslam_test::slow_walk();
    ASSERT_FALSE(walk.images.empty());
    vslam_test::slam_rig rig(walk.cols, "", walk.training());
    rig.start();
    for (std::size_t i = 0; i < walk.images.size(); ++i) {
        rig.feed(walk.images[i], i / 32.0);
    }
    // Stopping first lets the calls below run on the test's own thread, with no mapping thread
    // working on the same map.
    rig.stop();
    std::shared_ptr<data::keyframe> keyfrm;
    for (const auto& k : rig.map_db.get_all_keyframes()) {
        // Looks for the keyframe with the most covisibilities; the strict comparison keeps the
        // earlier one on a tie.
        if (!keyfrm || keyfrm->graph_node_->get_covisibilities().size() < k->graph_node_->get_covisibilities().size()) {
            keyfrm = k;
        }
    }
    ASSERT_TRUE(keyfrm);
    const unsigned int num_covisibilities = static_cast<unsigned int>(keyfrm->graph_node_->get_covisibilities().size());
    // With only two neighbours, an aborted run and a full one would visit the same indices.
    ASSERT_GE(num_covisibilities, 3u);
    std::vector<unsigned int> visited;
    rig.mapper->set_neighbour_hook([&](unsigned int i) { visited.push_back(i); });
    rig.mapper->set_current_keyframe(keyfrm);
    // The flag is set before the call, yet neighbours 0 and 1 are still visited; the abort takes
    // effect from the third on.
    std::atomic<bool> abort{true};
    rig.mapper->create_new_landmarks(abort);
    EXPECT_EQ(visited, (std::vector<unsigned int>{0, 1}));
    visited.clear();
    abort = false;
    const unsigned int num_lms = rig.map_db.get_num_landmarks();
    rig.mapper->create_new_landmarks(abort);
    // At most ten neighbours are visited: 14 covisibilities give 10 visits, 6 give 6.
    EXPECT_EQ(visited.size(), std::min(10u, num_covisibilities));
    std::printf("landmarks %u -> %u from %u neighbours\n", num_lms, rig.map_db.get_num_landmarks(), num_covisibilities);
}

TEST(MappingModule, FusionMergesDuplicatesAndFollowsChains) {
    // Two keyframes see the same five points; the current one holds other landmark objects
    // for points 0-3 and none for point 4, which the neighbour holds.
    const auto m = vslam_test::make_map(5, false);
    const Eigen::Matrix4d pose = vslam_test::pose_at(Eigen::Vector3d(0.2, 0.0, 0.0));
    data::frame seen = vslam_test::observe(m, pose);
    const auto cur = data::keyframe::make_keyframe(2, 0.0, pose, &vslam_test::grid_camera(),
                                                   &vslam_test::match_orb_params(), seen.observation_, {}, {});
    std::vector<std::shared_ptr<data::landmark>> twins;
    // Each twin lies at the same 3D point as the neighbour's landmark of that index but is a
    // separate object observed by cur, which makes the pair duplicates.
    for (unsigned int i = 0; i < 4; ++i) {
        twins.push_back(vslam_test::landmark_at(100 + i, cur, i, m.points[i]));
    }
    // The neighbour's landmark 1 has a second observer, so it survives its merge.
    const auto third = vslam_test::keyframe_of(3, vslam_test::grid_camera(),
                                               vslam_test::observe(m, Eigen::Matrix4d::Identity()).observation_);
    m.lms[1]->connect_to_keyframe(third, 1);
    // Keypoint 4 of the neighbour loses its landmark; the chain 20 -> 21 -> 22 leads from the
    // current keyframe's landmark 20 there to 22.
    m.keyfrm->erase_landmark_with_index(4);
    const auto chain_start = vslam_test::landmark_at(20, cur, 4, m.points[4]);
    const auto chain_mid = std::make_shared<data::landmark>(21, m.points[4], cur);
    const auto chain_end = vslam_test::landmark_at(22, third, 4, m.points[4]);

    data::map_database map_db(15);
    mapping_module mapper(YAML::Load("{}"), &map_db, nullptr, nullptr);
    mapper.set_current_keyframe(cur);
    // Maps a replaced landmark to its successor and is both input and output: the fusion follows
    // the links given here and adds one for each merge.
    mapping_module::replaced_landmarks_t replaced{{chain_start, chain_mid}, {chain_mid, chain_end}};
    mapper.fuse_landmark_duplication({m.keyfrm}, replaced);

    // Equal counts: the current keyframe's landmark (the candidate) survives.
    EXPECT_EQ(replaced.at(m.lms[0]), twins[0]);
    // The neighbour's keypoint is switched to the survivor as well, so the merge shows in the
    // keyframe and not only in the map of replacements.
    EXPECT_EQ(m.keyfrm->get_landmark(0), twins[0]);
    // More observations survive.
    EXPECT_EQ(replaced.at(twins[1]), m.lms[1]);
    // Here the merge goes the other way: lms[1] has two observers against one for twins[1], so the
    // current keyframe's slot changes.
    EXPECT_EQ(cur->get_landmark(1), m.lms[1]);
    // Landmark 20 is followed through 21 to 22 before the neighbour's empty keypoint is filled;
    // stopping early would leave 20 or 21 there.
    EXPECT_EQ(m.keyfrm->get_landmark(4), chain_end);
}

} // namespace
