#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "camera/equirectangular.h"
#include "camera/rectilinear.h"
#include "data/keypoint_grid.h"

using namespace vslam;

namespace {

const camera::equirectangular& grid_camera() {
    static const camera::equirectangular cam("e", camera::color_order_t::Gray, 720, 360, 30.0);
    return cam;
}

data::keypoint_grid_t grid_of(const std::vector<cv::KeyPoint>& keypts) {
    data::keypoint_grid_t grid;
    data::assign_keypoints_to_grid(&grid_camera(), keypts, grid);
    return grid;
}

cv::KeyPoint at(float x, float y, int octave = 0) {
    return cv::KeyPoint(x, y, 1.0f, -1.0f, 0.0f, octave);
}

} // namespace

TEST(KeypointGrid, CellsAndOutsidePoints) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<cv::KeyPoint> keypts = {at(15, 12), at(720, 12),  at(-0.5f, 12), at(0, 0),
                                              at(inf, 12), at(12, -inf), at(nan, 12),   at(719.9f, 359.9f)};
    const auto grid = grid_of(keypts);
    ASSERT_EQ(grid.size(), 72u);
    ASSERT_EQ(grid[0].size(), 72u);
    EXPECT_EQ(grid[1][2], std::vector<unsigned int>({0}));
    EXPECT_EQ(grid[0][0], std::vector<unsigned int>({3}));
    EXPECT_EQ(grid[71][71], std::vector<unsigned int>({7}));
    std::size_t total = 0;
    for (const auto& column : grid) {
        for (const auto& cell : column) {
            total += cell.size();
        }
    }
    EXPECT_EQ(total, 3u);
}

TEST(KeypointGrid, SquareSearchWithStrictMargin) {
    const std::vector<cv::KeyPoint> keypts = {at(100, 100), at(105, 100), at(104.99f, 100), at(100, 104.5f),
                                              at(96, 97)};
    const auto grid = grid_of(keypts);
    const auto* cam = &grid_camera();
    EXPECT_TRUE(data::get_keypoints_in_cell(cam, keypts, grid, 100, 100, 0).empty());
    const auto found = data::get_keypoints_in_cell(cam, keypts, grid, 100, 100, 5);
    // Column by column: x 96 (col 9), then x 100..104.99 (col 10).
    EXPECT_EQ(found, std::vector<unsigned int>({4, 0, 2, 3}));
    EXPECT_TRUE(data::get_keypoints_in_cell(cam, keypts, grid, -500, 100, 5).empty());
    EXPECT_TRUE(data::get_keypoints_in_cell(cam, keypts, grid, 2000, 100, 5).empty());
    EXPECT_TRUE(data::get_keypoints_in_cell(cam, keypts, grid, 100, std::numeric_limits<float>::quiet_NaN(), 5)
                    .empty());
}

TEST(KeypointGrid, LevelFilter) {
    const std::vector<cv::KeyPoint> keypts = {at(50, 50, 0), at(50, 50, 1), at(50, 50, 2), at(50, 50, 3)};
    const auto grid = grid_of(keypts);
    const auto* cam = &grid_camera();
    struct Case {
        int min_level, max_level;
        std::vector<unsigned int> expected;
    };
    const Case cases[] = {{0, -1, {0, 1, 2, 3}}, {1, -1, {1, 2, 3}}, {0, 2, {0, 1, 2}}, {-1, -1, {0, 1, 2, 3}},
                          {2, 2, {2}}};
    for (const auto& c : cases) {
        EXPECT_EQ(data::get_keypoints_in_cell(cam, keypts, grid, 50, 50, 3, c.min_level, c.max_level), c.expected)
            << c.min_level << " " << c.max_level;
    }
}

TEST(KeypointGrid, StereoTriangulation) {
    const camera::perspective cam("p", camera::setup_type_t::RGBD, camera::color_order_t::Gray, 640, 480, 30, 500,
                                  500, 320, 240, 0, 0, 0, 0, 0, 0, 40);
    data::frame_observation obs;
    obs.undistorted_keypoints_ = {at(820, 240), at(100, 100), at(100, 100)};
    const Eigen::Matrix3d rot = Eigen::Matrix3d::Identity();
    const Eigen::Vector3d origin = Eigen::Vector3d::Zero();
    EXPECT_EQ(data::triangulate_stereo(&cam, rot, origin, obs, 0), Eigen::Vector3d::Zero());
    obs.depths_ = {2.0f, 0.0f, -1.0f};
    EXPECT_EQ(data::triangulate_stereo(&cam, rot, origin, obs, 0), Eigen::Vector3d(2, 0, 2));
    EXPECT_EQ(data::triangulate_stereo(&cam, rot, origin, obs, 1), Eigen::Vector3d::Zero());
    EXPECT_EQ(data::triangulate_stereo(&cam, rot, origin, obs, 2), Eigen::Vector3d::Zero());
    EXPECT_THROW(data::triangulate_stereo(&cam, rot, origin, obs, 3), std::out_of_range);

    data::frame_observation empty;
    try {
        data::triangulate_stereo(&grid_camera(), rot, origin, empty, 0);
        ADD_FAILURE() << "equirectangular stereo was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Not implemented: Stereo or RGBD of equirectangular camera model");
    }
}
