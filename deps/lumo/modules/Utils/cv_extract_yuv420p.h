// Plane views of a planar YUV420 image held in one single-channel matrix.
#pragma once

#include <opencv2/core.hpp>

namespace lumo {

// View of plane 0 (Y), 1 (U) or 2 (V) of an I420 image of rows * 3 / 2 rows; no copy.
// An unusable image logs its failed condition and gives an empty matrix.
cv::Mat GetPanelinYUV420p(const cv::Mat& yuv_img, int panel);

}  // namespace lumo
