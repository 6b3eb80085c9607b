/*
 * Tests a matcher that compares descriptors only between features filed under the same vocabulary
 * tree node. One entry point pairs a keyframe with a frame, the other pairs two keyframes. Both
 * return a count and fill a vector of landmarks, sized by the frame's keypoints in the first case
 * and by the first keyframe's in the second. The helpers build keyframes with a landmark at every
 * keypoint, so an expected match can be named by keypoint index. The last test measures precision
 * on rendered views.
 */
#include <vector>

#include <gtest/gtest.h>

#include "data/landmark.h"
#include "map_fixture.h"
#include "match/bow_tree.h"
#include "match_fixture.h"
#include "render_pair.h"

using namespace vslam;
using vslam_test::bits_descriptor;
using vslam_test::grid_camera;
using vslam_test::keyframe_of;
using vslam_test::landmark_at;
using vslam_test::make_observation;

namespace {

using landmarks = std::vector<std::shared_ptr<data::landmark>>;

// A keyframe with a landmark at each of its keypoints, all under node 7 unless given.
struct keyframe_side {
    std::shared_ptr<data::keyframe> keyfrm;
    // Entry i is the landmark created at keypoint i. It stays here even when a test later erases
    // it from the keyframe, so it can still be compared against.
    landmarks lms;
};

keyframe_side keyframe_side_of(unsigned int id, const std::vector<vslam_test::keypoint_entry>& entries,
                               const bowvoc::BoWFeatVector& feat_vec) {
    keyframe_side side;
    side.keyfrm = keyframe_of(id, grid_camera(), make_observation(entries), Eigen::Matrix4d::Identity(), feat_vec);
    for (unsigned int i = 0; i < entries.size(); ++i) {
        // Ids are built from the keyframe id, such as 203 for keypoint 3 of keyframe 2, and stay
        // distinct for up to 100 keypoints per keyframe.
        side.lms.push_back(landmark_at(id * 100 + i, side.keyfrm, i, Eigen::Vector3d(0, 0, 5)));
    }
    return side;
}

// Files keypoints 0 to n - 1 under a single node, so that the tree excludes no pair and the
// descriptors decide.
bowvoc::BoWFeatVector all_under(std::uint32_t node, unsigned int n) {
    std::vector<std::uint32_t> indices(n);
    for (unsigned int i = 0; i < n; ++i) {
        indices[i] = i;
    }
    return bowvoc::BoWFeatVector{{node, indices}};
}

} // namespace

TEST(BowTreeMatcher, FrameAndKeyframeCases) {
    struct bow_case {
        const char* name;
        std::vector<vslam_test::keypoint_entry> keyfrm_keypts;
        std::vector<vslam_test::keypoint_entry> frm_keypts;
        bool angle_check;
        std::vector<int> expected;  // keyframe keypoint paired with each frame keypoint, -1 for none
    };
    const cv::Mat d0 = bits_descriptor(0);
    // With a ratio of 0.7, two candidates at distance 10 fail since 10 > 7. In the case of two
    // features, feature 0 takes frame keypoint 0 at distance 2. Feature 1 would prefer it too, at
    // 5 - 2 = 3, but it is taken, so keypoint 1 at 30 - 5 = 25 is its sole candidate and passes.
    const std::vector<bow_case> cases = {
        {"single candidate at 50", {{10, 10, 0, 0, d0}}, {{20, 20, 0, 0, bits_descriptor(50)}}, true, {0}},
        {"single candidate at 51", {{10, 10, 0, 0, d0}}, {{20, 20, 0, 0, bits_descriptor(51)}}, true, {-1}},
        {"two at the same distance", {{10, 10, 0, 0, d0}},
         {{20, 20, 0, 0, bits_descriptor(10)}, {30, 20, 0, 0, bits_descriptor(10, 100)}}, true, {-1, -1}},
        // Keyframe feature 0 takes frame keypoint 0; feature 1 then pairs with its next best.
        {"wanted by two features", {{10, 10, 0, 0, d0}, {10, 10, 0, 0, bits_descriptor(5)}},
         {{20, 20, 0, 0, bits_descriptor(2)}, {30, 20, 0, 0, bits_descriptor(30)}}, true, {0, 1}},
        {"180 degrees with the check off", {{10, 10, 0, 0, d0}}, {{20, 20, 0, 180, d0}}, false, {0}},
        {"180 degrees with the check on", {{10, 10, 0, 0, d0}}, {{20, 20, 0, 180, d0}}, true, {-1}},
        {"30 degrees with the check on", {{10, 10, 0, 10, d0}}, {{20, 20, 0, 40, d0}}, true, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto side = keyframe_side_of(1, c.keyfrm_keypts, all_under(7, c.keyfrm_keypts.size()));
        auto frm = vslam_test::frame_of(grid_camera(), make_observation(c.frm_keypts), Eigen::Matrix4d::Identity(),
                                        all_under(7, c.frm_keypts.size()));
        // Starts with three entries, a size that fits none of the cases, so the size check below
        // proves that the matcher resizes it.
        landmarks matched(3);
        const auto count = match::bow_tree(0.7f, c.angle_check).match_frame_and_keyframe(side.keyfrm, frm, matched);
        ASSERT_EQ(matched.size(), c.frm_keypts.size());
        unsigned int expected_count = 0;
        for (std::size_t f = 0; f < c.expected.size(); ++f) {
            // The vector is indexed by frame keypoint and holds the keyframe's landmark, so the
            // expected keypoint number is looked up in side.lms.
            EXPECT_EQ(matched[f], c.expected[f] < 0 ? nullptr : side.lms[c.expected[f]]) << f;
            expected_count += c.expected[f] < 0 ? 0 : 1;
        }
        EXPECT_EQ(count, expected_count);
        EXPECT_TRUE(frm.get_landmarks()[0] == nullptr);  // the frame itself is not changed
    }
}

TEST(BowTreeMatcher, OnlySharedNodesAreSearched) {
    const cv::Mat d0 = bits_descriptor(0);
    // Keyframe nodes 2, 5, 9 and frame nodes 1, 5, 8, 9: nodes 5 and 9 are shared.
    const auto side = keyframe_side_of(1, {{10, 10, 0, 0, d0}, {10, 10, 0, 0, d0}, {10, 10, 0, 0, d0}},
                                       {{2, {0}}, {5, {1}}, {9, {2}}});
    // All descriptors are equal here, so only the node can tell the candidates apart. Without that
    // restriction each feature would see several candidates at distance 0.
    auto frm = vslam_test::frame_of(grid_camera(),
                                    make_observation({{20, 20, 0, 0, d0}, {20, 20, 0, 0, d0}, {20, 20, 0, 0, d0},
                                                      {20, 20, 0, 0, d0}}),
                                    Eigen::Matrix4d::Identity(), {{1, {0}}, {5, {1}}, {8, {2}}, {9, {3}}});
    landmarks matched;
    EXPECT_EQ(match::bow_tree(0.7f, true).match_frame_and_keyframe(side.keyfrm, frm, matched), 2u);
    // Node 5 links keyframe keypoint 1 to frame keypoint 1, and node 9 links keyframe keypoint 2
    // to frame keypoint 3.
    EXPECT_EQ(matched, (landmarks{nullptr, side.lms[1], nullptr, side.lms[2]}));

    auto disjoint = vslam_test::frame_of(grid_camera(), make_observation({{20, 20, 0, 0, d0}}),
                                         Eigen::Matrix4d::Identity(), {{3, {0}}});
    // Reuses the four-entry vector from the call above; it must shrink to the single keypoint of
    // this frame and hold no old landmark.
    EXPECT_EQ(match::bow_tree(0.7f, true).match_frame_and_keyframe(side.keyfrm, disjoint, matched), 0u);
    EXPECT_EQ(matched, (landmarks{nullptr}));
    // No feature vector is passed for this frame, which must give zero matches and not an error.
    auto no_bow = vslam_test::frame_of(grid_camera(), make_observation({{20, 20, 0, 0, d0}}));
    EXPECT_EQ(match::bow_tree(0.7f, true).match_frame_and_keyframe(side.keyfrm, no_bow, matched), 0u);
}

TEST(BowTreeMatcher, KeyframesSkipMissingAndMarkedLandmarks) {
    const cv::Mat d0 = bits_descriptor(0);
    const auto side_1 = keyframe_side_of(1, {{10, 10, 0, 0, d0}, {10, 10, 0, 0, d0}, {10, 10, 0, 0, d0}},
                                         all_under(4, 3));
    // Keypoint 1 of keyframe 1 has no landmark.
    side_1.keyfrm->erase_landmark_with_index(1);
    // Keyframe 2: keypoint 0 exact but without landmark, keypoint 1 exact but marked for
    // erasure, keypoints 2 and 3 a little off.
    const auto side_2 = keyframe_side_of(2, {{20, 20, 0, 0, d0}, {20, 20, 0, 0, d0}, {20, 20, 0, 0, bits_descriptor(3)},
                                            {20, 20, 0, 0, bits_descriptor(20, 50)}},
                                         all_under(4, 4));
    side_2.keyfrm->erase_landmark_with_index(0);
    // The landmark is marked but its pointer stays in side_2.lms, so a wrong match to it would
    // show in the final comparison.
    vslam_test::mark_for_erasure(side_2.lms[1], side_2.keyfrm, 1);

    // Nine non-null entries, so neither the old size nor the old contents can pass for a result.
    landmarks matched(9, side_2.lms[3]);
    const auto count = match::bow_tree(0.75f, false).match_keyframes(side_1.keyfrm, side_2.keyfrm, matched);
    // Keypoint 0 takes keypoint 2 of keyframe 2; keypoint 2 is left with keypoint 3 alone.
    EXPECT_EQ(count, 2u);
    // Indexed by the keypoints of keyframe 1 and holding landmarks of keyframe 2. Keypoint 0 sees
    // distances 3 and 20 and passes as 3 is below 0.75 * 20 = 15. Keypoint 2 then has just the
    // candidate at 20, so no ratio applies. Had the two exact candidates not been skipped, their
    // distance of 0 would have won.
    EXPECT_EQ(matched, (landmarks{side_2.lms[2], nullptr, side_2.lms[3]}));
}

TEST(BowTreeMatcher, RendersArePairedTruly) {
    vslam_test::render_pair renders(vslam_test::yaw_pose(0), vslam_test::yaw_pose(4, Eigen::Vector3d(0.05, 0, 0.05)));
    // Has to run before the frame below is built, as that takes its feature vector from feat_vecs.
    renders.compute_bow(2);
    const auto keyfrm = renders.keyframe_with_landmarks(0);
    auto frm = vslam_test::frame_of(renders.camera, renders.views[1].obs, renders.views[1].pose_cw,
                                    renders.feat_vecs[1], renders.orb);
    landmarks matched;
    const auto count = match::bow_tree(0.7f, true).match_frame_and_keyframe(keyfrm, frm, matched);
    std::vector<std::pair<int, int>> pairs;
    for (unsigned int f = 0; f < matched.size(); ++f) {
        if (matched[f]) {
            // Turns the landmark back into its keypoint index in the keyframe, so each pair reads
            // view 0 first and view 1 second, the order in which the renders were given.
            pairs.emplace_back(matched[f]->get_index_in_keyframe(keyfrm), f);
        }
    }
    ASSERT_EQ(pairs.size(), count);
    // Keeps the precision below from resting on only a few pairs.
    EXPECT_GT(count, 100u);
    const double precision = renders.precision(pairs);
    std::printf("BoW-tree matcher on renders: %u pairs, %.3f true\n", count, precision);
    EXPECT_GE(precision, 0.9);
}
