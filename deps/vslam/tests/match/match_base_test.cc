/*
 * Tests the pieces the matchers share: the Hamming distance between 32-byte descriptors, the
 * keypoint angle check, and the tracking of the best two candidates with the ratio test on them.
 * Expected values are worked out by hand or counted bit by bit.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include <opencv2/core.hpp>

#include "match/base.h"
#include "match_fixture.h"

using namespace vslam;
using vslam_test::bits_descriptor;

TEST(MatchBase, DescriptorDistanceCountsEveryBit) {
    const cv::Mat a = bits_descriptor(100, 17);
    cv::Mat complement;
    cv::bitwise_not(a, complement);
    EXPECT_EQ(match::descriptor_distance(a, a), 0u);
    EXPECT_EQ(match::descriptor_distance(a, complement), 256u);
    EXPECT_EQ(match::descriptor_distance(bits_descriptor(256), bits_descriptor(0)), 256u);
    // Bits past 255 wrap to the start: the first has 250 to 255 and 0 to 3, the second 250 to 252,
    // which leaves 7 different.
    EXPECT_EQ(match::descriptor_distance(bits_descriptor(10, 250), bits_descriptor(3, 250)), 7u);

    // Rows of a larger matrix, read in place at any offset.
    cv::Mat rows(3, 32, CV_8UC1, cv::Scalar(0));
    bits_descriptor(33, 200).copyTo(rows.row(1));
    EXPECT_EQ(match::descriptor_distance(rows.row(0), rows.row(1)), 33u);
    cv::Mat wide(2, 33, CV_8UC1, cv::Scalar(0xff));
    // Skipping one column starts the 32 bytes at an odd offset, so the distance must not rely on
    // aligned data.
    EXPECT_EQ(match::descriptor_distance(wide.row(0).colRange(1, 33), rows.row(0)), 256u);

    // Random descriptors against a count of their differing bits one by one.
    cv::RNG rng(5);
    for (int n = 0; n < 200; ++n) {
        cv::Mat x(1, 32, CV_8UC1), y(1, 32, CV_8UC1);
        // The upper bound is exclusive, so bytes cover 0 to 255; the fixed seed repeats the same
        // 200 pairs on each run.
        rng.fill(x, cv::RNG::UNIFORM, 0, 256);
        rng.fill(y, cv::RNG::UNIFORM, 0, 256);
        unsigned int bits = 0;
        for (int i = 0; i < 32; ++i) {
            for (int k = 0; k < 8; ++k) {
                bits += ((x.at<std::uint8_t>(i) ^ y.at<std::uint8_t>(i)) >> k) & 1u;
            }
        }
        EXPECT_EQ(match::descriptor_distance(x, y), bits);
    }
}

TEST(MatchBase, AngleCheckWrapsAndIncludesTheLimit) {
    struct angle_case {
        float ref;
        float cand;
        bool agree;
    };
    // The difference is taken the short way round, so 359 and 1 are 2 degrees apart. Exactly 30
    // agrees and 30.5 does not, in either order.
    const angle_case cases[] = {
        {359, 1, true}, {1, 359, true}, {10, 40, true}, {40, 10, true}, {10, 40.5f, false},
        {40.5f, 10, false}, {350, 10, true}, {0, 180, false}, {180, 0, false}, {0, 0, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(match::base::angles_agree(c.ref, c.cand), c.agree) << c.ref << " " << c.cand;
        EXPECT_EQ(match::base(0.8f, true).passes_angle_check(c.ref, c.cand), c.agree);
        // With the orientation check switched off, even opposite angles pass.
        EXPECT_TRUE(match::base(0.8f, false).passes_angle_check(c.ref, c.cand));
    }
}

TEST(MatchBase, BestAndSecondBestWithTheRatioTest) {
    // Equal smallest distances: the first stays best, the second becomes second-best.
    match::best_and_second tie;
    for (const auto& [d, idx, level] : {std::tuple{60u, 0, 2}, {40u, 1, 0}, {40u, 2, 1}, {45u, 3, 3}}) {
        tie.update(d, idx, level);
    }
    EXPECT_EQ(tie.best, 40u);
    EXPECT_EQ(tie.best_idx, 1);
    EXPECT_EQ(tie.best_level, 0);
    EXPECT_EQ(tie.second, 40u);
    EXPECT_EQ(tie.second_level, 1);
    // 40 is above 0.99 x 40 = 39.6, so a tie is refused for a ratio below 1.
    EXPECT_FALSE(match::base(0.99f, true).passes_ratio_test(tie.best, tie.second));

    // A single candidate leaves the second-best at 256.
    match::best_and_second single;
    single.update(179, 5, 0);
    EXPECT_EQ(single.second, match::max_descriptor_distance);
    EXPECT_EQ(single.second_level, -1);
    const match::base ratio_07(0.7f, false);
    // 0.7 x 256 = 179.2, so a lone candidate is still limited by the ratio: 179 passes and 180
    // fails.
    EXPECT_TRUE(ratio_07.passes_ratio_test(179, single.second));
    EXPECT_FALSE(ratio_07.passes_ratio_test(180, single.second));

    const match::base ratio_075(0.75f, false);
    // The limit is inclusive: 0.75 x 40 is exactly 30.
    EXPECT_TRUE(ratio_075.passes_ratio_test(30, 40));
    EXPECT_FALSE(ratio_075.passes_ratio_test(31, 40));
    EXPECT_TRUE(match::base(0.8f, false).passes_ratio_test(40, 50));
    EXPECT_FALSE(ratio_075.passes_ratio_test(40, 50));
}
