// Small helpers shared by the stitcher's passes.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>

#include "block_matcher.h"

namespace zor {
namespace dynamic_stitcher {

// Best first; the order of equal confidences is not fixed.
inline void SortByConfidence(std::vector<MatchedRect>& list) {
  std::sort(list.begin(), list.end(),
            [](const MatchedRect& a, const MatchedRect& b) { return a.confidence > b.confidence; });
}

// Mean shift of a list (summed in order, times the reciprocal of its size).
template <typename M>
cv::Vec2f MeanDis(const std::vector<M>& list) {
  cv::Vec2f s(0, 0);
  for (const M& m : list) s += m.dis;
  return s * (1.0f / static_cast<float>(list.size()));
}

// Length of a shift: single-precision squares summed and rooted in double.
inline float DisLength(const cv::Vec2f& d) {
  return static_cast<float>(std::sqrt(static_cast<double>(d[0] * d[0]) + static_cast<double>(d[1] * d[1])));
}

}  // namespace dynamic_stitcher
}  // namespace zor
