// Fisheye lookup table: where each viewing direction lands in one lens image.
#pragma once

#include <opencv2/core.hpp>

namespace zor {

class Dewarp {
 public:
  // output (CV_32FC2, tableHeight x tableWidth) receives, for every direction
  // of dirs (CV_32FC3, same size) turned by rotation (3x3 CV_32F), its
  // position in the lens image divided by the image size, or (0, 0) when the
  // direction lies beyond half of fovLimit (the lens type's field of view
  // when fovLimit is negative).
  static void getMap(cv::Mat& output, const cv::Mat& dirs, float centerX, float centerY, float radius,
                     int lensType, int imageWidth, int imageHeight, int tableWidth, int tableHeight,
                     const cv::Mat& rotation, float fovLimit);
};

}  // namespace zor
