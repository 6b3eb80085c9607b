/*
 * Joins two lens maps into one array of four floats per element, and squeezes a lens map's x range
 * into one half of a side-by-side picture.
 */
#include "cv_util.h"

#include "llog.h"

namespace kovrender {

void MergeUVMap(const cv::Mat& leftUVMap, const cv::Mat& rightUVMap, float* dst) {
  CHECK(leftUVMap.type() == CV_32FC2);
  CHECK(rightUVMap.type() == CV_32FC2);
  const int rows = leftUVMap.rows, cols = leftUVMap.cols;
  if (rows < 1 || cols < 1) return;
  const float* l = leftUVMap.ptr<float>();
  const float* r = rightUVMap.ptr<float>();
  // Both maps are read as one flat array, so they must be continuous, and dst needs room for 4 * n
  // floats.
  const size_t n = static_cast<size_t>(rows) * cols;
  for (size_t i = 0; i < n; ++i) {
    dst[4 * i] = l[2 * i];
    dst[4 * i + 1] = l[2 * i + 1];
    dst[4 * i + 2] = r[2 * i];
    dst[4 * i + 3] = r[2 * i + 1];
  }
}

cv::Mat ConvertTo2FisheyeMergedMap(const cv::Mat& map, bool isLeft) {
  CHECK(map.type() == CV_32FC2);
  cv::Mat out(map.rows, map.cols, CV_32FC2);
  const float shift = isLeft ? 0.f : 0.5f;
  for (int r = 0; r < map.rows; ++r) {
    const cv::Vec2f* src = map.ptr<cv::Vec2f>(r);
    cv::Vec2f* dst = out.ptr<cv::Vec2f>(r);
    // For x = 0.6 the left lens gives 0.3 and the right lens 0.8; y stays.
    for (int c = 0; c < map.cols; ++c) dst[c] = cv::Vec2f(src[c][0] * 0.5f + shift, src[c][1]);
  }
  return out;
}

}  // namespace kovrender
