// Conversions of fisheye-to-panorama maps (two floats per element, texture
// coordinates 0..1) between per-lens and merged side-by-side coordinates.
#pragma once

#include <opencv2/core.hpp>

namespace kovrender {

// rows x cols x (left x, left y, right x, right y) into dst; both maps CV_32FC2, of the left map's size.
void MergeUVMap(const cv::Mat& leftUVMap, const cv::Mat& rightUVMap, float* dst);

// x * 0.5 for the left lens, x * 0.5 + 0.5 for the right; every element, invalid ones included.
cv::Mat ConvertTo2FisheyeMergedMap(const cv::Mat& map, bool isLeft);

}  // namespace kovrender
