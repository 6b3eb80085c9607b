// A stitcher set up as the seam blender sets it up: 60 x 1080 belts (or
// given sizes), 60 block rows, 7 columns, 400 degrees over the belt height.
#pragma once

#include <string>

#include "dynamic_sticher.h"

namespace belt_test {

inline float PixelAngleFor(int height) { return 400.f / height; }

inline void InitSticher(zor::DynamicSticher& s, int width = 60, int height = 1080, int hiResWidth = -1,
                        int hiResHeight = -1, bool staticDetection = true, bool exactFit = false,
                        const cv::Mat& leftMap = cv::Mat(), const cv::Mat& rightMap = cv::Mat()) {
  s.Init(leftMap, rightMap, 0, 20, std::string(), exactFit, true, staticDetection, true, width, height, hiResWidth,
         hiResHeight, 60, 7, PixelAngleFor(height));
}

}  // namespace belt_test
