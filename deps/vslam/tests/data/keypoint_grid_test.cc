/*
 * Tests the grid that sorts keypoints into image cells, the square search that reads it, and the
 * stereo triangulation of single keypoints. Hand-placed points pin down cell borders, the margin
 * and the level limits, then a randomised test compares the search with a plain scan. The grid
 * tests share one camera, because filling and searching must agree on image bounds and cell scale.
 * Results are ordered by column, then row, then keypoint index, and the tests compare that order
 * too.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <stdexcept>

#include <gtest/gtest.h>

#include "camera/equirectangular.h"
#include "camera/rectilinear.h"
#include "data/keypoint_grid.h"

using namespace vslam;

namespace {

// Built on first use and kept until the program ends, so pointers to it stay valid across tests.
// Its 720 x 360 image is split into 72 x 72 cells, each 10 wide and 5 high.
const camera::equirectangular& grid_camera() {
    static const camera::equirectangular cam("e", camera::color_order_t::Gray, 720, 360, 30.0);
    return cam;
}

// The searches are given the grid but not the keypoints, so positions and octaves must be
// reachable through what is stored here.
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
    // (15, 12) falls in column 1, row 2. An x of 720 is already past the last column, and -0.5
    // must be floored to -1, as truncation would put it in column 0. Infinite and NaN coordinates
    // belong to no cell, which leaves indices 0, 3 and 7.
    const std::vector<cv::KeyPoint> keypts = {at(15, 12), at(720, 12),  at(-0.5f, 12), at(0, 0),
                                              at(inf, 12), at(12, -inf), at(nan, 12),   at(719.9f, 359.9f)};
    const auto grid = grid_of(keypts);
    ASSERT_EQ(grid.num_cols_, 72u);
    ASSERT_EQ(grid.num_rows_, 72u);
    EXPECT_EQ(grid.cell(1, 2), std::vector<unsigned int>({0}));
    EXPECT_EQ(grid.cell(0, 0), std::vector<unsigned int>({3}));
    EXPECT_EQ(grid.cell(71, 71), std::vector<unsigned int>({7}));
    EXPECT_THROW(grid.cell(72, 0), std::out_of_range);
    // The sum over all cells shows that no rejected point ended up in some other cell.
    std::size_t total = 0;
    for (unsigned int col = 0; col < grid.num_cols_; ++col) {
        for (unsigned int row = 0; row < grid.num_rows_; ++row) {
            total += grid.cell(col, row).size();
        }
    }
    EXPECT_EQ(total, 3u);
}

TEST(KeypointGrid, SquareSearchWithStrictMargin) {
    const std::vector<cv::KeyPoint> keypts = {at(100, 100), at(105, 100), at(104.99f, 100), at(100, 104.5f),
                                              at(96, 97)};
    const auto grid = grid_of(keypts);
    const auto* cam = &grid_camera();
    // The comparison is strict, so a margin of 0 finds nothing, not even the keypoint exactly at
    // the centre.
    EXPECT_TRUE(data::get_keypoints_in_cell(cam, grid, 100, 100, 0).empty());
    // Index 1 at x = 105 is exactly 5 away and left out, while 104.99 is just inside.
    const auto found = data::get_keypoints_in_cell(cam, grid, 100, 100, 5);
    // Column by column: x 96 (col 9), then x 100..104.99 (col 10).
    EXPECT_EQ(found, std::vector<unsigned int>({4, 0, 2, 3}));
    EXPECT_TRUE(data::get_keypoints_in_cell(cam, grid, -500, 100, 5).empty());
    EXPECT_TRUE(data::get_keypoints_in_cell(cam, grid, 2000, 100, 5).empty());
    EXPECT_TRUE(data::get_keypoints_in_cell(cam, grid, 100, std::numeric_limits<float>::quiet_NaN(), 5)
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
    // A negative maximum means no upper limit, and a minimum of 0 or less excludes nothing. Both
    // limits are inclusive, so {2, 2} selects one level.
    const Case cases[] = {{0, -1, {0, 1, 2, 3}}, {1, -1, {1, 2, 3}}, {0, 2, {0, 1, 2}}, {-1, -1, {0, 1, 2, 3}},
                          {2, 2, {2}}};
    for (const auto& c : cases) {
        EXPECT_EQ(data::get_keypoints_in_cell(cam, grid, 50, 50, 3, c.min_level, c.max_level), c.expected)
            << c.min_level << " " << c.max_level;
    }
}

// Against a reading of every keypoint for every cell: random keypoints (some off the image, some
// sharing a position), searches of many sizes and level ranges, the same indices in the same order.
TEST(KeypointGrid, SearchesMatchAReadingOfEveryKeypoint) {
    const auto* cam = &grid_camera();
    // The fixed seed repeats the same points and queries on every run with the same standard
    // library, so a reported query number can be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(-20.0f, 740.0f);
    std::uniform_real_distribution<float> y(-20.0f, 380.0f);
    std::uniform_int_distribution<int> level(0, 7);
    std::vector<cv::KeyPoint> keypts;
    for (int i = 0; i < 3000; ++i) {
        keypts.push_back(at(x(rng), y(rng), level(rng)));
    }
    // The copy gets index 3000 with the position and level of index 10, so only the index order
    // within a cell separates the two.
    keypts.push_back(keypts[10]);
    const auto grid = grid_of(keypts);
    const auto cell_of = [&](const cv::KeyPoint& k, unsigned int& col, unsigned int& row) {
        const double c = std::floor((k.pt.x - cam->image_bounds_.min_x) * cam->cell_scale_x_);
        const double r = std::floor((k.pt.y - cam->image_bounds_.min_y) * cam->cell_scale_y_);
        // The range is tested on the doubles, because converting a negative or too large value to
        // unsigned is undefined.
        if (!(c >= 0 && c < cam->num_grid_cols_ && r >= 0 && r < cam->num_grid_rows_)) {
            return false;
        }
        col = static_cast<unsigned int>(c);
        row = static_cast<unsigned int>(r);
        return true;
    };
    std::uniform_real_distribution<float> margin(0.5f, 120.0f);
    // The limits are drawn independently, so the minimum may exceed a non-negative maximum. Such a
    // query accepts nothing.
    std::uniform_int_distribution<int> bound(-1, 7);
    for (int q = 0; q < 2000; ++q) {
        const float qx = x(rng);
        const float qy = y(rng);
        const float m = margin(rng);
        const int min_level = bound(rng);
        const int max_level = bound(rng);
        // The keypoints the search accepts, ordered by cell (column, then row) and by index within one.
        std::vector<std::pair<unsigned int, unsigned int>> accepted;
        for (unsigned int i = 0; i < keypts.size(); ++i) {
            unsigned int c = 0;
            unsigned int r = 0;
            const auto& k = keypts[i];
            const bool check_level = 0 < min_level || 0 <= max_level;
            if (!cell_of(k, c, r)
                || (check_level && (k.octave < min_level || (0 <= max_level && max_level < k.octave)))) {
                continue;
            }
            if (std::abs(k.pt.x - qx) < m && std::abs(k.pt.y - qy) < m) {
                // The key numbers cells column by column: with 72 rows, column 1, row 2 becomes 1
                // * 72 + 2 = 74.
                accepted.emplace_back(c * cam->num_grid_rows_ + r, i);
            }
        }
        // Indices were added in ascending order, and a stable sort keeps that order among
        // keypoints of the same cell.
        std::stable_sort(accepted.begin(), accepted.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<unsigned int> expected;
        for (const auto& a : accepted) {
            expected.push_back(a.second);
        }
        ASSERT_EQ(data::get_keypoints_in_cell(cam, grid, qx, qy, m, min_level, max_level), expected)
            << q << ": " << qx << " " << qy << " " << m << " " << min_level << " " << max_level;
    }
    // A grid never filled has no cells to search.
    EXPECT_THROW(data::get_keypoints_in_cell(cam, data::keypoint_grid_t{}, 100, 100, 5), std::out_of_range);
}

TEST(KeypointGrid, StereoTriangulation) {
    const camera::perspective cam("p", camera::setup_type_t::RGBD, camera::color_order_t::Gray, 640, 480, 30, 500,
                                  500, 320, 240, 0, 0, 0, 0, 0, 0, 40);
    data::frame_observation obs;
    obs.undistorted_keypoints_ = {at(820, 240), at(100, 100), at(100, 100)};
    const Eigen::Matrix3d rot = Eigen::Matrix3d::Identity();
    const Eigen::Vector3d origin = Eigen::Vector3d::Zero();
    EXPECT_EQ(data::triangulate_stereo(&cam, rot, origin, obs, 0), Eigen::Vector3d::Zero());
    // Keypoint 0 lies 500 pixels right of the principal point, so at depth 2 and focal length 500
    // its x is 500 * 2 / 500 = 2. Zero and negative depths yield the zero vector, as does an
    // observation without depths.
    obs.depths_ = {2.0f, 0.0f, -1.0f};
    EXPECT_EQ(data::triangulate_stereo(&cam, rot, origin, obs, 0), Eigen::Vector3d(2, 0, 2));
    EXPECT_EQ(data::triangulate_stereo(&cam, rot, origin, obs, 1), Eigen::Vector3d::Zero());
    EXPECT_EQ(data::triangulate_stereo(&cam, rot, origin, obs, 2), Eigen::Vector3d::Zero());
    EXPECT_THROW(data::triangulate_stereo(&cam, rot, origin, obs, 3), std::out_of_range);

    // With nothing in the observation, the camera model has to be rejected before any keypoint or
    // depth is looked up.
    data::frame_observation empty;
    try {
        data::triangulate_stereo(&grid_camera(), rot, origin, empty, 0);
        ADD_FAILURE() << "equirectangular stereo was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Not implemented: Stereo or RGBD of equirectangular camera model");
    }
}
