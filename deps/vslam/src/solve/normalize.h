#pragma once

#include <vector>

#include <Eigen/Core>
#include <opencv2/core/types.hpp>

namespace vslam {
namespace solve {

// Centres the keypoints on their mean and scales each axis by its mean absolute
// deviation; transform maps (x, y, 1) to the normalised point. False, with the outputs
// untouched, when there are no keypoints or a deviation is not a positive finite number
// (all keypoints on one vertical or horizontal line).
bool normalize(const std::vector<cv::KeyPoint>& keypts, std::vector<cv::Point2f>& normalized_pts,
               Eigen::Matrix3d& transform);

} // namespace solve
} // namespace vslam
