/*
 * Sorts undistorted keypoints into a flat grid, finds those near a point, and turns keypoints with
 * a measured depth into world points. A search converts its square into a clamped range of cells,
 * walks each column's rows as one stretch of the array and then tests the exact distance. The grid
 * stores its dimensions but not the image bounds or cell scales, so it has to be searched with a
 * camera that has the same values as the one that filled it. Nothing here locks or keeps state
 * between calls, so a grid must not be refilled while another thread searches it.
 */
#include "data/keypoint_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "camera/fisheye.h"
#include "camera/rectilinear.h"
#include "camera/radial_division.h"

namespace vslam {
namespace data {

namespace {

// Cell index of a scaled offset; NaN and infinities give none.
bool cell_of(double scaled, unsigned int num_cells, int& cell) {
    // floor rather than a plain cast, which would round -0.3 to 0 and pull a point left of the
    // image into the first cell.
    const double f = std::floor(scaled);
    // Compared as a double before the cast, since converting a value that an int cannot hold is
    // undefined. With 64 cells, 63.9 gives cell 63 and 64.0 gives none.
    if (!(f >= 0.0 && f < static_cast<double>(num_cells))) {
        return false;
    }
    cell = static_cast<int>(f);
    return true;
}

// Clamped cell range touched by [d - margin, d + margin]; false when it leaves the grid.
bool cell_range(float d, float margin, double scale, unsigned int num_cells, int& low, int& high) {
    // For an offset of 100, a margin of 15, a scale of 0.1 and 64 cells, the range is floor(8.5) =
    // 8 to ceil(11.5) = 12. Rounding up may take in one cell too many, which costs a little time
    // but no accuracy, as the search tests each keypoint's distance.
    const double lo = std::floor(static_cast<float>(d - margin) * scale);
    const double hi = std::ceil(static_cast<float>(d + margin) * scale);
    // Written as negated comparisons so that a NaN, for which every ordered comparison is false,
    // is refused too.
    if (!(lo < static_cast<double>(num_cells)) || !(hi >= 0.0)) {
        return false;
    }
    // Clamped while still a double, for the same reason as in cell_of. An offset of 3 with the
    // values above gives -2 to 2 and becomes 0 to 2.
    low = lo < 0.0 ? 0 : static_cast<int>(lo);
    high = hi > static_cast<double>(num_cells - 1) ? static_cast<int>(num_cells) - 1 : static_cast<int>(hi);
    // A negative margin can turn the range around, 11 to 9 for the offset of 100, and then no cell
    // is touched.
    return low <= high;
}

} // namespace

std::vector<unsigned int> keypoint_grid_t::cell(unsigned int col, unsigned int row) const {
    if (num_cols_ <= col || num_rows_ <= row) {
        throw std::out_of_range("keypoint grid: no cell (" + std::to_string(col) + ", " + std::to_string(row) + ")");
    }
    const auto c = std::size_t{col} * num_rows_ + row;
    std::vector<unsigned int> indices;
    // The checked accesses also throw std::out_of_range when the starts or keypoints are too short
    // for the dimensions.
    for (auto k = starts_.at(c); k < starts_.at(c + 1); ++k) {
        indices.push_back(keypoints_.at(k).index);
    }
    return indices;
}

bool keypoint_grid_t::operator==(const keypoint_grid_t& other) const {
    const auto same = [](const grid_keypoint& a, const grid_keypoint& b) {
        return a.x == b.x && a.y == b.y && a.octave == b.octave && a.index == b.index;
    };
    // This form of std::equal, with both ends given, also returns false for different lengths.
    // Floats are compared exactly, which suits grids built from the same keypoints.
    return num_cols_ == other.num_cols_ && num_rows_ == other.num_rows_ && starts_ == other.starts_
           && std::equal(keypoints_.begin(), keypoints_.end(), other.keypoints_.begin(), other.keypoints_.end(), same);
}

// With 2 x 2 cells and keypoints 0, 1, 2 falling into cells 3, 0, 3, the counts are [0, 1, 0, 0,
// 2], the starts become [0, 1, 1, 1, 3], and the keypoints are stored in the order 1, 0, 2.
void assign_keypoints_to_grid(const camera::base* camera, const std::vector<cv::KeyPoint>& undist_keypts,
                              keypoint_grid_t& keypt_indices_in_cells) {
    const auto num_cols = camera->num_grid_cols_;
    const auto num_rows = camera->num_grid_rows_;
    auto& grid = keypt_indices_in_cells;
    grid.num_cols_ = num_cols;
    grid.num_rows_ = num_rows;
    // A counting sort: each cell's size, then its start, then the keypoints in index order.
    constexpr auto none = std::numeric_limits<unsigned int>::max();
    // A keypoint outside the image bounds keeps this mark. It is left out of the grid, so no
    // search returns it.
    std::vector<unsigned int> cell_of_keypt(undist_keypts.size(), none);
    // One entry more than there are cells, so the last cell also finds its end at c + 1. assign
    // drops earlier contents, which lets a grid be filled again.
    grid.starts_.assign(std::size_t{num_cols} * num_rows + 1, 0);
    for (unsigned int idx = 0; idx < undist_keypts.size(); ++idx) {
        const auto& pt = undist_keypts[idx].pt;
        const float dx = pt.x - camera->image_bounds_.min_x;
        const float dy = pt.y - camera->image_bounds_.min_y;
        int col = 0;
        int row = 0;
        if (cell_of(dx * camera->cell_scale_x_, num_cols, col) && cell_of(dy * camera->cell_scale_y_, num_rows, row)) {
            const auto c = static_cast<unsigned int>(col) * num_rows + static_cast<unsigned int>(row);
            cell_of_keypt[idx] = c;
            // Counted one place further on, so that the running sum below turns the counts
            // directly into starts.
            ++grid.starts_[c + 1];
        }
    }
    for (std::size_t c = 1; c < grid.starts_.size(); ++c) {
        grid.starts_[c] += grid.starts_[c - 1];
    }
    grid.keypoints_.resize(grid.starts_.back());
    // A working copy with the next free place of each cell; starts_ itself must stay unchanged for
    // the searches. The closing entry belongs to no cell and is left off.
    std::vector<unsigned int> next(grid.starts_.begin(), grid.starts_.end() - 1);
    for (unsigned int idx = 0; idx < undist_keypts.size(); ++idx) {
        const auto c = cell_of_keypt[idx];
        if (c != none) {
            const auto& keypt = undist_keypts[idx];
            grid.keypoints_[next[c]++] = {keypt.pt.x, keypt.pt.y, keypt.octave, idx};
        }
    }
}

namespace {

void collect_keypoints_in_cell(const camera::base* camera, const keypoint_grid_t& grid, float ref_x, float ref_y,
                               float margin, int min_level, int max_level, std::vector<unsigned int>& indices) {
    // Cleared before the early return, so a square outside the grid gives an empty result and not
    // that of the previous search.
    indices.clear();
    int min_col = 0;
    int max_col = 0;
    int min_row = 0;
    int max_row = 0;
    if (!cell_range(ref_x - camera->image_bounds_.min_x, margin, camera->cell_scale_x_, camera->num_grid_cols_, min_col,
                    max_col)
        || !cell_range(ref_y - camera->image_bounds_.min_y, margin, camera->cell_scale_y_, camera->num_grid_rows_,
                       min_row, max_row)) {
        return;
    }
    // A grid smaller than the camera's, or whose starts do not fit its cells and keypoints.
    if (grid.num_cols_ <= static_cast<unsigned int>(max_col) || grid.num_rows_ <= static_cast<unsigned int>(max_row)
        || grid.starts_.size() != std::size_t{grid.num_cols_} * grid.num_rows_ + 1
        || grid.keypoints_.size() < grid.starts_.back()) {
        throw std::out_of_range("keypoint grid: " + std::to_string(grid.num_cols_) + " x "
                                + std::to_string(grid.num_rows_) + " cells, not a grid of the camera's");
    }

    // Levels outside [low, high] are skipped; without a filter the range holds every level.
    const bool check_level = (0 < min_level) || (0 <= max_level);
    // Levels (2, -1) accept 2 and above, (-1, 3) accept up to 3, and (0, -1) filters nothing, like
    // the defaults.
    const int low = check_level ? min_level : std::numeric_limits<int>::min();
    const int high = check_level && 0 <= max_level ? max_level : std::numeric_limits<int>::max();
    for (int col = min_col; col <= max_col; ++col) {
        const auto first = std::size_t{static_cast<unsigned int>(col)} * grid.num_rows_;
        // With 48 rows, rows 5 to 7 of column 2 run from starts_[101] up to starts_[104], where
        // row 8 begins.
        const grid_keypoint* keypt = grid.keypoints_.data() + grid.starts_[first + min_row];
        const grid_keypoint* const end = grid.keypoints_.data() + grid.starts_[first + max_row + 1];
        for (; keypt != end; ++keypt) {
            if (keypt->octave < low || high < keypt->octave) {
                continue;
            }
            // The cells cover more than the square, hence this test. It is strict: a keypoint
            // exactly margin away is left out, and a margin of 0 finds nothing.
            if (std::abs(keypt->x - ref_x) < margin && std::abs(keypt->y - ref_y) < margin) {
                indices.push_back(keypt->index);
            }
        }
    }
}

} // namespace

std::vector<unsigned int> get_keypoints_in_cell(const camera::base* camera, const keypoint_grid_t& grid, float ref_x,
                                                float ref_y, float margin, int min_level, int max_level) {
    std::vector<unsigned int> indices;
    collect_keypoints_in_cell(camera, grid, ref_x, ref_y, margin, min_level, max_level, indices);
    return indices;
}

std::vector<unsigned int> get_keypoints_in_cell(const camera::base* camera, const frame_observation& frm_obs,
                                                float ref_x, float ref_y, float margin, int min_level,
                                                int max_level) {
    return get_keypoints_in_cell(camera, frm_obs.cell_keypoint_indices_, ref_x, ref_y, margin, min_level, max_level);
}

void get_keypoints_in_cell(const camera::base* camera, const frame_observation& frm_obs, float ref_x, float ref_y,
                           float margin, int min_level, int max_level, std::vector<unsigned int>& indices) {
    collect_keypoints_in_cell(camera, frm_obs.cell_keypoint_indices_, ref_x, ref_y, margin, min_level, max_level,
                              indices);
}

namespace {

template <typename Camera>
Eigen::Vector3d triangulate(const Camera* camera, const Eigen::Matrix3d& rot_wc, const Eigen::Vector3d& trans_wc,
                            const frame_observation& frm_obs, unsigned int idx) {
    if (frm_obs.depths_.empty()) {
        return Eigen::Vector3d::Zero();
    }
    const float depth = frm_obs.depths_.at(idx);
    // The negated form refuses a NaN depth as well as zero and negative ones.
    if (!(depth > 0.0f)) {
        return Eigen::Vector3d::Zero();
    }
    const auto& pt = frm_obs.undistorted_keypoints_.at(idx).pt;
    // Pinhole back-projection, which fits the distorting models too because the keypoints are
    // already undistorted. A keypoint 50 pixels right of cx_ at depth 2 with a focal length of 500
    // lies 50 * 2 / 500 = 0.2 to the right.
    const auto unproj_x = static_cast<float>((pt.x - camera->cx_) * depth * camera->inv_fx_);
    const auto unproj_y = static_cast<float>((pt.y - camera->cy_) * depth * camera->inv_fy_);
    const Eigen::Vector3d pos_c(unproj_x, unproj_y, depth);
    return rot_wc * pos_c + trans_wc;
}

} // namespace

Eigen::Vector3d triangulate_stereo(const camera::base* camera, const Eigen::Matrix3d& rot_wc,
                                   const Eigen::Vector3d& trans_wc, const frame_observation& frm_obs,
                                   unsigned int idx) {
    // The casts are unchecked, so model_type_ has to name the object's real class.
    switch (camera->model_type_) {
        case camera::model_type_t::Perspective:
            return triangulate(static_cast<const camera::perspective*>(camera), rot_wc, trans_wc, frm_obs, idx);
        case camera::model_type_t::Fisheye:
            return triangulate(static_cast<const camera::fisheye*>(camera), rot_wc, trans_wc, frm_obs, idx);
        case camera::model_type_t::RadialDivision:
            return triangulate(static_cast<const camera::radial_division*>(camera), rot_wc, trans_wc, frm_obs, idx);
        case camera::model_type_t::Equirectangular:
            throw std::runtime_error("Not implemented: Stereo or RGBD of equirectangular camera model");
    }
    return Eigen::Vector3d::Zero();
}

} // namespace data
} // namespace vslam
