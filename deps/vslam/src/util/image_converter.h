#pragma once

#include <opencv2/core/mat.hpp>

#include "camera/base.h"

namespace vslam {
namespace util {

// Turns a three- or four-channel RGB or BGR image into one grey channel in place;
// every other combination is left as it is.
void convert_to_grayscale(cv::Mat& img, camera::color_order_t in_color_order);

} // namespace util
} // namespace vslam
