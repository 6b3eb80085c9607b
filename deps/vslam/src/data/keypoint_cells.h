#pragma once

#include <vector>

namespace vslam {
namespace data {

// A keypoint of a grid cell: its undistorted position, its pyramid level and its index.
struct grid_keypoint {
    float x;
    float y;
    int octave;
    unsigned int index;
};

// The keypoints sorted into a camera's grid cells. Cell (col, row) holds the entries
// [starts_[col * num_rows_ + row], starts_[col * num_rows_ + row + 1]) of keypoints_, in index
// order, so a column's cells follow one another and its run of rows is one stretch.
struct keypoint_grid_t {
    unsigned int num_cols_ = 0;
    unsigned int num_rows_ = 0;
    std::vector<unsigned int> starts_;
    std::vector<grid_keypoint> keypoints_;

    // The indices of cell (col, row); std::out_of_range outside the grid.
    std::vector<unsigned int> cell(unsigned int col, unsigned int row) const;

    bool operator==(const keypoint_grid_t& other) const;
};

} // namespace data
} // namespace vslam
