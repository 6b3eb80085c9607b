// Small helpers shared by the seamless blender's sources.
#pragma once

#include <algorithm>
#include <initializer_list>

#include <opencv2/core.hpp>

#include "lens_transform.h"

namespace zor {
namespace stitcher {

inline bool isOneOf(int v, std::initializer_list<int> list) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// A matrix input's own header (no copy); any other kind through its matrix accessor.
inline cv::Mat asMat(cv::InputArray in) {
  if (in.kind() == cv::_InputArray::MAT) return *static_cast<const cv::Mat*>(in.getObj());
  return in.getMat();
}

// out (sized like s2l) = sphere sampled at the positions of s2l.
inline void mergeBeltMap(const cv::Mat& s2l, const cv::Mat& sphere, cv::Mat& out) {
  auto stride = [](const cv::Mat& m) { return static_cast<int>(m.step[0] / sizeof(float)); };
  Transform::mapMerge(s2l.ptr<float>(), sphere.ptr<float>(), out.ptr<float>(), s2l.cols, s2l.rows, sphere.cols,
                      sphere.rows, stride(s2l), stride(sphere), stride(out));
}

}  // namespace stitcher
}  // namespace zor
