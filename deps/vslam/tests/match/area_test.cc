/*
 * Tests a matcher that looks for each first-frame keypoint in a window around its predicted
 * position in a second frame. Candidates are then narrowed by octave, descriptor distance, a
 * best-to-second-best ratio and, if enabled, the difference in angle. Every accepted match writes
 * the second keypoint's index and moves the predicted position onto it, so positions are both
 * input and output. Small hand-made frames pin down the limits, and a rendered pair checks that
 * the matches are true in a realistic scene.
 */
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "match/area.h"
#include "match_fixture.h"
#include "render_pair.h"

using namespace vslam;
using vslam_test::bits_descriptor;
using vslam_test::keypoint_entry;
using vslam_test::make_observation;

namespace {

// The indices run parallel to the first frame's keypoints, with -1 for no match; positions holds
// the predictions as the matcher left them.
struct area_result {
    unsigned int count;
    std::vector<int> indices;
    std::vector<cv::Point2f> positions;
};

// Runs the matcher with each first-frame keypoint predicted at its own position.
area_result run_area(const data::frame_observation& obs_1, const data::frame_observation& obs_2,
                     float ratio = 0.9f, bool angle_check = true, int margin = 100) {
    area_result r;
    for (const auto& kp : obs_1.undistorted_keypoints_) {
        r.positions.push_back(kp.pt);
    }
    r.count = match::area(ratio, angle_check)
                  .match_in_consistent_area(obs_1, &vslam_test::grid_camera(), obs_2, r.positions, r.indices, margin);
    // Checked on every run: one index per first-frame keypoint, and a returned count equal to the
    // entries other than -1.
    EXPECT_EQ(r.indices.size(), obs_1.undistorted_keypoints_.size());
    EXPECT_EQ(r.count, static_cast<unsigned int>(std::count_if(r.indices.begin(), r.indices.end(),
                                                               [](int i) { return i != -1; })));
    return r;
}

} // namespace

TEST(AreaMatcher, WindowLevelsAndEmptyFrames) {
    const cv::Mat d = bits_descriptor(10);
    // Keypoint 0 at octave 1 is never matched; keypoint 1 sees only candidates strictly inside
    // the margin and on its own level.
    const auto obs_1 = make_observation({{300, 200, 1, 0, d}, {300, 200, 0, 0, d}});
    const auto obs_2 = make_observation({
        {300, 200, 1, 0, d},         // other level
        {400, 200, 0, 0, d},         // x exactly at the margin
        {300, 100, 0, 0, d},         // y exactly at the margin
        {399.5f, 299.5f, 0, 0, bits_descriptor(40)},  // inside, distance 30
    });
    const auto r = run_area(obs_1, obs_2);
    // Candidates 1 and 2 have distance 0 but lie exactly 100 away on one axis, so they are out.
    // Candidate 3 is 99.5 away on both axes and wins despite its distance of 30.
    EXPECT_EQ(r.indices, (std::vector<int>{-1, 3}));
    // An unmatched keypoint keeps its prediction; a matched one takes the position of its partner.
    EXPECT_EQ(r.positions[0], cv::Point2f(300, 200));
    EXPECT_EQ(r.positions[1], cv::Point2f(399.5f, 299.5f));

    const auto empty = make_observation({});
    std::vector<cv::Point2f> positions{{1, 2}};
    // Stale entries that the call must drop: with no keypoints in the first frame the result is
    // empty, while the positions stay as given.
    std::vector<int> indices{5, 6};
    EXPECT_EQ(match::area(0.9f, true).match_in_consistent_area(empty, &vslam_test::grid_camera(), obs_2, positions,
                                                                indices, 100),
              0u);
    EXPECT_TRUE(indices.empty());
    EXPECT_EQ(positions, (std::vector<cv::Point2f>{{1, 2}}));

    // Too few predicted positions is a broken call contract.
    std::vector<cv::Point2f> short_positions{{300, 200}};
    EXPECT_THROW(match::area(0.9f, true).match_in_consistent_area(obs_1, &vslam_test::grid_camera(), obs_2,
                                                                   short_positions, indices, 100),
                 std::out_of_range);
    // So is a descriptor matrix with fewer rows than keypoints.
    auto cut = obs_2;
    // Four keypoints but three descriptor rows. Keypoint 3, the only candidate that passed the
    // window and level tests above, is the one without a row.
    cut.descriptors_ = obs_2.descriptors_.rowRange(0, 3).clone();
    // One position for each keypoint, so the missing row is the only broken condition in this
    // call.
    std::vector<cv::Point2f> cut_positions{{300, 200}, {300, 200}};
    EXPECT_THROW(match::area(0.9f, true).match_in_consistent_area(obs_1, &vslam_test::grid_camera(), cut, cut_positions,
                                                                   indices, 100),
                 std::out_of_range);
}

TEST(AreaMatcher, DistanceLimitRatioAndAngle) {
    struct area_case {
        const char* name;
        std::vector<keypoint_entry> second;
        float ref_angle;
        bool angle_check;
        // Index into second, or -1 when the match must be refused.
        int expected;
    };
    const cv::Mat ref = bits_descriptor(0);
    // The limit of 50 is inclusive. A match is refused when best > 0.9 * second: 20 against 21
    // fails as 0.9 * 21 = 18.9, while 20 against 40 passes as the bound is 36. Two distances of 0
    // pass because 0 is not greater than 0, and the first candidate is kept. Angle differences
    // wrap around, so 350 and 10 differ by 20 and not 340, and exactly 30 is still accepted.
    const std::vector<area_case> cases = {
        {"single candidate at 50", {{310, 200, 0, 0, bits_descriptor(50)}}, 0, true, 0},
        {"single candidate at 51", {{310, 200, 0, 0, bits_descriptor(51)}}, 0, true, -1},
        {"equal smallest distances", {{310, 200, 0, 0, bits_descriptor(20)}, {320, 200, 0, 0, bits_descriptor(20, 30)}},
         0, true, -1},
        {"equal distances of 0", {{310, 200, 0, 0, ref}, {320, 200, 0, 0, ref}}, 0, true, 0},
        {"ratio 20 / 21 at 0.9 fails", {{310, 200, 0, 0, bits_descriptor(21, 100)}, {320, 200, 0, 0, bits_descriptor(20)}},
         0, true, -1},
        {"ratio 20 / 40 passes", {{310, 200, 0, 0, bits_descriptor(40, 100)}, {320, 200, 0, 0, bits_descriptor(20)}},
         0, true, 1},
        {"angle 30 apart passes", {{310, 200, 0, 40, ref}}, 10, true, 0},
        {"angle 30.5 apart fails", {{310, 200, 0, 40.5f, ref}}, 10, true, -1},
        {"angles 350 and 10 are 20 apart", {{310, 200, 0, 10, ref}}, 350, true, 0},
        {"angle 180 apart without the check", {{310, 200, 0, 180, ref}}, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Candidates lie 10 or 20 pixels from this point on the same octave, so neither window nor
        // level decides a case.
        const auto obs_1 = make_observation({{300, 200, 0, c.ref_angle, ref}});
        const auto r = run_area(obs_1, make_observation(c.second), 0.9f, c.angle_check);
        EXPECT_EQ(r.indices[0], c.expected);
    }
}

TEST(AreaMatcher, SmallerDistanceTakesOverAMatchedKeypoint) {
    // First-frame keypoints 0, 1 and 2 all want second-frame keypoint 0.
    const auto obs_1 = make_observation({
        {300, 200, 0, 0, bits_descriptor(20)},  // distance 20
        {250, 200, 0, 0, bits_descriptor(10)},  // distance 10: takes it over
        {350, 200, 0, 0, bits_descriptor(10, 100)},  // distance 10 again: no take-over
    });
    const auto obs_2 = make_observation({{320, 210, 0, 0, bits_descriptor(0)}});
    const auto r = run_area(obs_1, obs_2);
    // Keypoint 0 matches first at 20, then loses its partner to keypoint 1 at 10 and goes back to
    // -1. Keypoint 2 only equals that 10, and a take-over needs a strictly smaller distance.
    EXPECT_EQ(r.indices, (std::vector<int>{-1, 0, -1}));
    EXPECT_EQ(r.count, 1u);
    // The displaced keypoint must show its original prediction, not the (320, 210) it was matched
    // to for a while.
    EXPECT_EQ(r.positions[0], cv::Point2f(300, 200));
    EXPECT_EQ(r.positions[1], cv::Point2f(320, 210));
    EXPECT_EQ(r.positions[2], cv::Point2f(350, 200));
}

TEST(AreaMatcher, RendersOneDegreeApartArePairedTruly) {
    const vslam_test::render_pair renders(vslam_test::yaw_pose(0), vslam_test::yaw_pose(1));
    const auto& obs_1 = renders.views[0].obs;
    std::vector<cv::Point2f> positions;
    for (const auto& kp : obs_1.undistorted_keypoints_) {
        // The keypoint's own position serves as the prediction; the margin of 100 has to cover the
        // shift caused by the 1 degree turn.
        positions.push_back(kp.pt);
    }
    std::vector<int> indices;
    const auto count = match::area(0.9f, true)
                           .match_in_consistent_area(obs_1, &renders.camera, renders.views[1].obs, positions,
                                                     indices, 100);
    std::vector<std::pair<int, int>> pairs;
    for (unsigned int i = 0; i < indices.size(); ++i) {
        if (0 <= indices[i]) {
            pairs.emplace_back(i, indices[i]);
            // The position is copied from the matched keypoint, so exact equality holds.
            EXPECT_EQ(positions[i], renders.views[1].obs.undistorted_keypoints_[indices[i]].pt);
        }
    }
    ASSERT_EQ(pairs.size(), count);
    // A floor on the number of pairs, so that high precision cannot come from a handful of easy
    // matches.
    EXPECT_GT(count, 150u);
    const double precision = renders.precision(pairs);
    RecordProperty("precision", std::to_string(precision));
    std::printf("area matcher on renders 1 degree apart: %u pairs, %.3f true\n", count, precision);
    EXPECT_GE(precision, 0.9);
}
