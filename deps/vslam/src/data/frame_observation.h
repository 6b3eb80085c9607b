#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "camera/base.h"
#include "data/keypoint_cells.h"

namespace vslam {
namespace data {

// Keypoint data of one image: keypoints, descriptors, bearings, depths and the grid over them.
struct frame_observation {
    unsigned int num_keypoints_ = 0;
    cv::Mat descriptors_;
    std::vector<cv::KeyPoint> undistorted_keypoints_;
    camera::bearings_t bearings_;
    std::vector<float> stereo_x_right_;
    std::vector<float> depths_;
    keypoint_grid_t cell_keypoint_indices_;
};

} // namespace data
} // namespace vslam
