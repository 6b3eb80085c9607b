// Logo set-up shared by the blenders: a grey, BGR or BGRA logo as BGR plus an alpha plane, and as YUV planes.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace zor {
namespace stitcher {

// bgr: the logo as BGR (the caller's buffer for a BGR logo); alpha: its fourth channel, or 255 everywhere.
// False, with a line under the given source name, for an empty logo or one of 2 or more than 4 channels.
bool splitLogoBgr(cv::InputArray logo, const char* source, cv::Mat& bgr, cv::Mat& alpha);

// The same, with the BGR logo converted to full-size Y, U and V planes.
bool splitLogoYuv(cv::InputArray logo, const char* source, std::vector<cv::Mat>& yuv, cv::Mat& alpha);

}  // namespace stitcher
}  // namespace zor
