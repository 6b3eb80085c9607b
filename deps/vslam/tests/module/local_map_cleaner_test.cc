/*
 * Tests the two ways the cleaner thins out a map: dropping recent landmarks that are found too
 * seldom, and dropping keyframes whose observations others repeat. The landmark test steps the
 * current keyframe id forward and shows when a landmark stops being watched. The keyframe tests
 * first check the count of redundant observations on a single landmark, then run the removal on
 * maps of six linked keyframes, where the root and the newest ones must survive.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "camera/equirectangular.h"
#include "data/bow_database.h"
#include "local_map.h"
#include "rendered_local_map.h"
#include "module/local_map_cleaner.h"

using namespace vslam;
using namespace vslam_test;

TEST(LocalMapCleaner, WatchedLandmarksAreJudgedByObservedRatioUntilOldEnough) {
    data::map_database map_db(15);
    module::local_map_cleaner cleaner(YAML::Node(), &map_db, nullptr);
    // (first keyframe, visible, found)
    auto low = std::make_shared<data::landmark>(1, 10, Eigen::Vector3d(0, 0, 1), nullptr, 100, 29);
    auto at_threshold = std::make_shared<data::landmark>(2, 10, Eigen::Vector3d(0, 0, 1), nullptr, 100, 30);
    map_db.add_landmark(low);
    map_db.add_landmark(at_threshold);
    cleaner.add_fresh_landmark(low);
    cleaner.add_fresh_landmark(at_threshold);
    cleaner.add_fresh_landmark(low);
    // The second entry of the erased landmark is dropped without counting.
    EXPECT_EQ(cleaner.remove_invalid_landmarks(11), 1u);
    EXPECT_TRUE(low->will_be_erased());
    EXPECT_FALSE(at_threshold->will_be_erased());

    // Still watched at keyframe 12, gone at 13: a later drop of the ratio is not seen.
    EXPECT_EQ(cleaner.remove_invalid_landmarks(12), 0u);
    // Visible rises to 200 with 30 found, a ratio of 0.15. The landmark is now on the list twice,
    // yet its removal counts once.
    at_threshold->increase_num_observable(100);
    cleaner.add_fresh_landmark(at_threshold);
    EXPECT_EQ(cleaner.remove_invalid_landmarks(12), 1u);

    auto older = std::make_shared<data::landmark>(3, 10, Eigen::Vector3d(0, 0, 1), nullptr, 10, 5);
    map_db.add_landmark(older);
    cleaner.add_fresh_landmark(older);
    EXPECT_EQ(cleaner.remove_invalid_landmarks(12), 0u);
    EXPECT_EQ(cleaner.remove_invalid_landmarks(13), 0u);
    // The ratio falls from 5/10 to 5/110, well under the limit. The landmark still survives,
    // because the call for keyframe 13, three after its first keyframe, took it off the list.
    older->increase_num_observable(100);
    EXPECT_EQ(cleaner.remove_invalid_landmarks(14), 0u);
    EXPECT_FALSE(older->will_be_erased());
}

TEST(LocalMapCleaner, AnObservationIsRedundantWithThreeOtherObserversAtASimilarLevel) {
    camera::equirectangular cam("equi", camera::color_order_t::Gray, 960, 480, 30);
    // Keyframe 0 sees the landmarks at level 1; the others at the levels of each row.
    struct row {
        std::vector<int> other_levels;
        unsigned int redundant;
    };
    // With keyframe 0 at level 1, observers up to level 2 count and three are needed. In {0, 2, 3}
    // the last is too coarse, which leaves two.
    const std::vector<row> rows{
        {{0, 1, 2}, 1},
        {{0, 2, 3}, 0},    // two at most one level above
        {{2, 2}, 0},       // three observations in all
        {{2, 2, 2}, 1},    // one level above counts
        {{3, 3, 3, 2}, 0}, // level 3 is too coarse
    };
    for (const auto& r : rows) {
        std::vector<std::shared_ptr<data::keyframe>> kfs;
        kfs.push_back(make_test_keyframe(0, Eigen::Matrix4d::Identity(), &cam, &test_orb_params(),
                                         {keypoint_at({100, 100}, 1)}));
        for (std::size_t k = 0; k < r.other_levels.size(); ++k) {
            kfs.push_back(make_test_keyframe(static_cast<unsigned int>(k + 1), Eigen::Matrix4d::Identity(), &cam,
                                             &test_orb_params(), {keypoint_at({100, 100}, r.other_levels[k])}));
        }
        auto lm = std::make_shared<data::landmark>(0, Eigen::Vector3d(0, 0, 1), kfs[0]);
        for (const auto& kf : kfs) {
            // The link is made in both directions: the count starts from the keyframe's landmarks
            // and needs each landmark's observers.
            lm->add_observation(kf, 0);
            kf->add_landmark(lm, 0);
        }
        data::map_database map_db(15);
        const module::local_map_cleaner cleaner(YAML::Node(), &map_db, nullptr);
        // Starting from 9 shows that the call overwrites its outputs; adding to them would give 10
        // valid observations.
        unsigned int valid = 9;
        unsigned int redundant = 9;
        cleaner.count_redundant_observations(kfs[0], valid, redundant);
        EXPECT_EQ(valid, 1u);
        EXPECT_EQ(redundant, r.redundant) << r.other_levels.size() << " others";
    }
}

TEST(LocalMapCleaner, KeepsTheRootAndTheNewestKeyframes) {
    camera::equirectangular cam("equi", camera::color_order_t::Gray, 960, 480, 30);
    local_map_options opt;
    opt.num_keyframes = 6;
    opt.num_landmarks = 300;
    rendered_map_options rendered;
    rendered.num_keyframes = 6;
    const std::vector<bool> none(6, false);
    const struct {
        bool from_renders;
        double threshold;
        std::vector<bool> erased;  // per keyframe
    } rows[] = {
        {false, 0.0, {false, true, true, false, false, false}},
        {false, -1.0, none},
        {false, 1.1, none},
        {true, 0.0, {false, true, true, false, false, false}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.from_renders ? "rendered, " : "exact, ") + std::to_string(r.threshold));
        local_map m = r.from_renders ? make_rendered_local_map(&cam, rendered) : make_local_map(&cam, opt);
        // A spanning chain from the root, keyframe 0.
        for (int k = 0; k < 6; ++k) {
            // Parent and child are both told of their link, so the tree is consistent before the
            // cleaner takes keyframes 1 and 2 out of its middle.
            m.keyframes[k]->graph_node_->set_spanning_root(m.keyframes[0]);
            if (k > 0) {
                m.keyframes[k]->graph_node_->set_spanning_parent(m.keyframes[k - 1]);
                m.keyframes[k - 1]->graph_node_->add_spanning_child(m.keyframes[k]);
            }
        }
        // Removal starts from keyframe 5 and looks at its covisible neighbours. Without links to
        // the other five, a surviving keyframe might just never have been looked at.
        ASSERT_EQ(m.keyframes[5]->graph_node_->get_covisibilities().size(), 5u);
        data::bow_database bow_db(nullptr);
        YAML::Node node;
        node["redundant_obs_ratio_thr"] = r.threshold;
        const module::local_map_cleaner cleaner(node, m.map_db.get(), &bow_db);
        const unsigned int expected = static_cast<unsigned int>(std::count(r.erased.begin(), r.erased.end(), true));
        EXPECT_EQ(cleaner.remove_redundant_keyframes(m.keyframes[5]), expected);
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(m.keyframes[k]->will_be_erased(), r.erased[k]) << "keyframe " << k;
        }
    }
}
