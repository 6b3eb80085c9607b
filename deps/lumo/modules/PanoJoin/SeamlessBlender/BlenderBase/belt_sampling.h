// Resampling of a lens image into a belt image through a fisheye-to-belt map.
#pragma once

#include <cstdint>
#include <type_traits>

#include <opencv2/core.hpp>

#include "lens_transform.h"

namespace zor {
namespace stitcher {

// sampleBeltImage's rows [rowBegin, rowEnd) of an 8-bit single-channel source
// into a target of the map's size by the default rule, eight pixels at a time
// under AVX2 and four elsewhere: the same bytes.
void sampleGrayBeltRows(const cv::Mat& source, cv::Mat& target, const cv::Mat& map, const cv::Vec2f& shift,
                        uint8_t fill, int rowBegin, int rowEnd);

// target(y, x) = source read at map(y, x) (fractions of the source size): at map * size, or with
// atTexelCentres at map * size - 0.5, where a drawing through the same maps reads them; fill where
// the position is not above 0 in both coordinates. A target of another size reads the map between
// its elements.
template <typename T>
void sampleBeltImage(const cv::Mat& source, cv::Mat& target, const cv::Mat& map, bool atTexelCentres = false,
                     const T& fill = T::all(0), int mapRule = 0, int imageRule = 0) {
  if (source.empty() || target.empty() || source.total() == 0 || target.total() == 0) return;
  const auto mapSample = sampling::Pick<cv::Vec2f>(mapRule, 0);
  const auto imageSample = sampling::Pick<T>(imageRule, 1);
  const bool sameSize = target.rows == map.rows && target.cols == map.cols;
  const float colScale = static_cast<float>(map.cols) / static_cast<float>(target.cols);
  const float rowScale = static_cast<float>(map.rows) / static_cast<float>(target.rows);
  const int channels = source.channels();
  const cv::Vec2f shift = atTexelCentres ? cv::Vec2f(0.5f / static_cast<float>(source.cols),
                                                     0.5f / static_cast<float>(source.rows))
                                         : cv::Vec2f(0.f, 0.f);
  if constexpr (std::is_same_v<T, cv::Vec<uint8_t, 1>>) {
    if (sameSize && imageRule == 0 && source.type() == CV_8UC1 && target.type() == CV_8UC1 &&
        map.type() == CV_32FC2) {
      cv::parallel_for_(cv::Range(0, target.rows), [&](const cv::Range& rows) {
        sampleGrayBeltRows(source, target, map, shift, fill[0], rows.start, rows.end);
      });
      return;
    }
  }
  cv::parallel_for_(cv::Range(0, target.rows), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      T* out = target.ptr<T>(y);
      for (int x = 0; x < target.cols; ++x) {
        cv::Vec2f p(0.f, 0.f);
        if (sameSize) {
          p = map.at<cv::Vec2f>(y, x);
        } else {
          mapSample(map, cv::Vec2f(static_cast<float>(x) * colScale, static_cast<float>(y) * rowScale), p, 2);
        }
        if (p[0] > 0 && p[1] > 0) {
          imageSample(source, p - shift, out[x], channels);
        } else {
          out[x] = fill;
        }
      }
    }
  });
}

}  // namespace stitcher
}  // namespace zor
