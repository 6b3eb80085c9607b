// Logo planes for the planar YUV blenders: Y, U, V of the logo at its full size and one opaque-where-drawn alpha.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace zor {
namespace stitcher {

// False, with a line under the given source name, for an empty logo or one of 2 or more than 4 channels.
bool splitLogoYuv(cv::InputArray logo, const char* source, std::vector<cv::Mat>& yuv, cv::Mat& alpha);

}  // namespace stitcher
}  // namespace zor
