#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "feature/orb_extractor.h"
#include "renderer.h"
#include "scene.h"

namespace vslam {
namespace {

using feature::orb_extractor;
using feature::orb_params;

cv::Mat BlockTexture(int cols, int rows, unsigned seed) {
    cv::Mat small(rows / 3, cols / 3, CV_8U), img;
    cv::RNG(seed).fill(small, cv::RNG::UNIFORM, 0, 256);
    cv::resize(small, img, cv::Size(cols, rows), 0, 0, cv::INTER_NEAREST);
    return img;
}

cv::KeyPoint At(float x, float y, float response) {
    cv::KeyPoint kp(x, y, 7);
    kp.response = response;
    return kp;
}

TEST(OrbExtractor, EmptyAndUniformImages) {
    const orb_params params("p", 1.2f, 8, 20, 7);
    orb_extractor ex(&params, 800);
    std::vector<cv::KeyPoint> kps{cv::KeyPoint(1, 1, 1)};
    cv::Mat desc(3, 32, CV_8U, cv::Scalar(5));
    ex.extract(cv::Mat(), cv::noArray(), kps, desc);
    EXPECT_EQ(kps.size(), 1u);  // untouched
    EXPECT_EQ(desc.rows, 3);
    ex.extract(cv::Mat(200, 300, CV_8U, cv::Scalar(90)), cv::noArray(), kps, desc);
    EXPECT_TRUE(kps.empty());
    EXPECT_TRUE(desc.empty());

    const orb_params none("none", 1.2f, 0, 20, 7);
    orb_extractor broken(&none, 800);
    EXPECT_THROW(broken.extract(BlockTexture(100, 100, 1), cv::noArray(), kps, desc), std::out_of_range);

    // Small images and deep pyramids: levels without room for the border are skipped.
    const orb_params deep("deep", 1.2f, 13, 20, 7);
    orb_extractor small(&deep, 800);
    small.extract(BlockTexture(40, 40, 2), cv::noArray(), kps, desc);
    small.extract(BlockTexture(640, 480, 3), cv::noArray(), kps, desc);
    ASSERT_FALSE(kps.empty());
    EXPECT_EQ(desc.rows, static_cast<int>(kps.size()));
    int top = 0;
    for (const cv::KeyPoint& kp : kps) top = std::max(top, kp.octave);
    EXPECT_GE(top, 8);
}

TEST(OrbExtractor, LevelsOfNoInnerAreaAndBadInputs) {
    const orb_params params("p", 1.2f, 8, 20, 7);
    std::vector<cv::KeyPoint> kps;
    cv::Mat desc;
    // Images with a level exactly 38 pixels high or wide, or a level that rounds to no pixel.
    for (const cv::Size size : {cv::Size(100, 38), cv::Size(38, 38), cv::Size(38, 100), cv::Size(1, 1),
                                cv::Size(2, 600)}) {
        orb_extractor ex(&params, 800);
        const cv::Mat img =
            size.width < 3 ? cv::Mat(size, CV_8U, cv::Scalar(7)) : BlockTexture(size.width, size.height, 8);
        ASSERT_NO_THROW(ex.extract(img, cv::noArray(), kps, desc)) << size;
        EXPECT_TRUE(kps.empty()) << size;
        EXPECT_TRUE(desc.empty()) << size;
    }
    // 136 rows: level 7 (scale 3.58) is 38 rows high; the lower levels still give keypoints.
    orb_extractor ex(&params, 800);
    const cv::Mat img = BlockTexture(240, 136, 9);
    ASSERT_NO_THROW(ex.extract(img, cv::noArray(), kps, desc));
    EXPECT_FALSE(kps.empty());
    EXPECT_EQ(desc.rows, static_cast<int>(kps.size()));

    // A mask of another size or type, or a colour image, is refused; the outputs stay as they were.
    const size_t before = kps.size();
    EXPECT_THROW(ex.extract(img, cv::Mat(10, 10, CV_8U, cv::Scalar(255)), kps, desc), std::invalid_argument);
    EXPECT_THROW(ex.extract(img, cv::Mat(img.size(), CV_8UC3, cv::Scalar::all(255)), kps, desc),
                 std::invalid_argument);
    cv::Mat colour;
    cv::cvtColor(img, colour, cv::COLOR_GRAY2BGR);
    EXPECT_THROW(ex.extract(colour, cv::noArray(), kps, desc), std::invalid_argument);
    EXPECT_EQ(kps.size(), before);
    EXPECT_EQ(desc.rows, static_cast<int>(before));
}

TEST(OrbExtractor, QuadtreeNodesAndThinning) {
    const orb_params params("p", 1.2f, 8, 20, 7);
    const orb_extractor ex(&params, 800);
    std::vector<cv::KeyPoint> spread;
    for (int i = 0; i < 50; ++i) spread.push_back(At(static_cast<float>(i * 5 % 250), static_cast<float>(i * 7 % 100), 1));
    auto wide = ex.initialize_nodes(spread, 0, 250, 0, 100);  // 2.5 : 1
    EXPECT_EQ(wide.size(), 3u);
    EXPECT_EQ(wide.front().bottom_right_.x, 83);
    auto tall = ex.initialize_nodes(spread, 0, 60, 0, 100);  // 0.6 : 1
    ASSERT_EQ(tall.size(), 2u);
    EXPECT_EQ(tall.front().bottom_right_, cv::Point2i(60, 50));

    // 20 x 20 at scale 1.2: 400 * 1.44 <= 800, final with several keypoints; the strongest stays and
    // a tie goes to the first.
    std::vector<cv::KeyPoint> few{At(2, 2, 5), At(15, 15, 9), At(10, 3, 9), At(17, 1, 1)};
    auto kept = ex.distribute_keypoints_via_tree(few, 0, 20, 0, 20, 1.2f);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].pt, cv::Point2f(15, 15));
    // 30 x 30 at level 0: 900 > 800, divided.
    std::vector<cv::KeyPoint> corners{At(2, 2, 5), At(25, 25, 9), At(25, 3, 1), At(3, 25, 2)};
    EXPECT_EQ(ex.distribute_keypoints_via_tree(corners, 0, 30, 0, 30, 1.0f).size(), 4u);

    // A keypoint on a centre line goes to the right and lower child.
    feature::orb_extractor_node node;
    node.top_left_ = {0, 0};
    node.bottom_right_ = {11, 11};
    node.keypoints_ = {At(6, 6, 1), At(5.9f, 6, 1)};
    auto children = node.divide_node();
    EXPECT_EQ(children[3].keypoints_.size(), 1u);
    EXPECT_EQ(children[2].keypoints_.size(), 1u);
    EXPECT_EQ(children[0].bottom_right_, cv::Point2i(6, 6));
}

TEST(OrbExtractor, SecondThresholdOnlyWhereTheFirstFindsNothing) {
    const orb_params params("one", 1.2f, 1, 20, 7);
    orb_extractor ex(&params, 1);
    // Faint squares (contrast 5 to 17) in the first cell, strong and faint ones in the second. Their
    // pixels differ, so non-maximum suppression keeps a corner of each.
    cv::Mat img(140, 180, CV_8U, cv::Scalar(100));
    auto square = [&](int x, int y, int value) {
        for (int dy = 0; dy < 5; ++dy) {
            for (int dx = 0; dx < 5; ++dx) img.at<uchar>(y + dy, x + dx) = static_cast<uchar>(value + dx + 2 * dy);
        }
    };
    square(40, 40, 105);
    square(60, 60, 105);
    square(110, 40, 200);
    square(130, 60, 105);
    std::vector<cv::KeyPoint> kps;
    cv::Mat desc;
    ex.extract(img, cv::noArray(), kps, desc);
    bool faint_first = false, strong = false, faint_second = false;
    for (const cv::KeyPoint& kp : kps) {
        if (kp.pt.x < 80) faint_first = true;
        if (kp.pt.x > 100 && kp.pt.x < 120) strong = true;
        if (kp.pt.x > 125) faint_second = true;
    }
    EXPECT_TRUE(faint_first);
    EXPECT_TRUE(strong);
    EXPECT_FALSE(faint_second);
}

TEST(OrbExtractor, LevelsSizesAndCellRows) {
    const orb_params params("p", 1.2f, 8, 20, 7);
    orb_extractor ex(&params, 800);
    const cv::Mat img = BlockTexture(640, 360, 4);
    std::vector<cv::KeyPoint> kps;
    cv::Mat desc;
    ex.extract(img, cv::noArray(), kps, desc);
    ASSERT_EQ(desc.rows, static_cast<int>(kps.size()));
    int previous_octave = 0;
    bool level2 = false;
    float max_y0 = 0;
    for (const cv::KeyPoint& kp : kps) {
        EXPECT_GE(kp.octave, previous_octave);  // level by level
        previous_octave = kp.octave;
        if (kp.octave == 0) {
            EXPECT_EQ(kp.size, 31.f);
            max_y0 = std::max(max_y0, kp.pt.y);
        }
        if (kp.octave == 2) {
            level2 = true;
            EXPECT_EQ(kp.size, 44.f);
            // Level 2 is 444 pixels wide; its pixel centres map onto the full image's.
            const float level_x = (kp.pt.x + 0.5f) * 444.f / 640.f - 0.5f;
            EXPECT_NEAR(level_x, std::round(level_x), 1e-3);
        }
        EXPECT_GE(kp.angle, 0.f);
        EXPECT_LT(kp.angle, 360.f);
    }
    EXPECT_TRUE(level2);
    // 360 rows: the last cell row starts at 275 and ends at 341 (339 is not a start).
    EXPECT_GT(max_y0, 300.f);
    EXPECT_LT(max_y0, 341.f);
}

TEST(OrbExtractor, Masks) {
    const orb_params params("p", 1.2f, 4, 20, 7);
    const cv::Mat img = BlockTexture(400, 300, 5);
    std::vector<cv::KeyPoint> kps;
    cv::Mat desc;
    // The right half masked by a rectangle.
    orb_extractor ex(&params, 800, {{0.5f, 1.0f, 0.0f, 1.0f}});
    ex.extract(img, cv::noArray(), kps, desc);
    ASSERT_FALSE(kps.empty());
    for (const cv::KeyPoint& kp : kps) EXPECT_LT(kp.pt.x, 200.f + 2.f);
    // A caller's mask (bottom half blocked) replaces the rectangles.
    cv::Mat mask(300, 400, CV_8U, cv::Scalar(255));
    mask.rowRange(150, 300).setTo(0);
    ex.extract(img, mask, kps, desc);
    bool right = false;
    for (const cv::KeyPoint& kp : kps) {
        EXPECT_LT(kp.pt.y, 150.f + 2.f);
        right |= kp.pt.x > 220.f;
    }
    EXPECT_TRUE(right);
    // A later image of another size gets a mask of its own size.
    const cv::Mat bigger = BlockTexture(800, 500, 6);
    ex.extract(bigger, cv::noArray(), kps, desc);
    EXPECT_EQ(ex.rectangle_mask_.size(), bigger.size());
    for (const cv::KeyPoint& kp : kps) EXPECT_LT(kp.pt.x, 400.f + 2.f);
}

TEST(OrbExtractor, RenderedFrameReachesEveryCellRow) {
    const vslam_test::scene room = vslam_test::make_room(3);
    const cv::Mat frame = vslam_test::render_equirectangular(room, Eigen::Matrix4d::Identity(), 960, 480);
    const orb_params params("p", 1.2f, 8, 20, 7);
    orb_extractor ex(&params, 800);
    std::vector<cv::KeyPoint> kps;
    cv::Mat desc;
    ex.extract(frame, cv::noArray(), kps, desc);
    std::vector<int> per_row(7, 0);
    for (const cv::KeyPoint& kp : kps) {
        if (kp.octave != 0) continue;
        const int row = (static_cast<int>(kp.pt.y) - 19) / 64;
        if (row >= 0 && row < 7) ++per_row[row];
    }
    for (int j = 0; j < 7; ++j) EXPECT_GT(per_row[j], 0) << "cell row " << j;
}

}  // namespace
}  // namespace vslam
