// Bilinear samplers with clamped or wrapped borders, and the remap through
// position maps, of zor::Transform.
#pragma once

#include <cmath>

#include <opencv2/core.hpp>

namespace zor {
namespace sampling {

// Neighbour indices and the weight of the first one along one axis.
struct Axis {
  // For an image with at least one pixel along the axis both indices are valid; i1 takes the
  // weight 1 - w.
  int i0, i1;
  float w;
};

// Beyond the border the edge pixel repeats. With n = 8, c = 2.25 gives i0 = 2, i1 = 3, w = 0.75,
// while c = 9 becomes 7 and gives i0 = i1 = 7, w = 1.
inline Axis Clamp(float c, int n) {
  c = std::min(c, static_cast<float>(n - 1));
  c = std::max(c, 0.f);
  if (!(c >= 0.f)) c = 0.f;  // NaN
  const int i0 = static_cast<int>(c);
  return {i0, std::min(n - 1, i0 + 1), static_cast<float>(i0) + (1.f - c)};
}

// A wrapped value that comes out equal to the size (or is not finite)
// addresses index 0.
inline Axis Wrap(float c, int n) {
  const float fn = static_cast<float>(n);
  if (c < 0) {
    c = fmodf(c, fn) + fn;
  } else if (c >= fn) {
    c = fmodf(c, fn);
  }
  // A tiny negative c can round to exactly n in the addition above: with n = 8, -1e-9 becomes 8.
  // The test is negated so that NaN fails it as well.
  if (!(c >= 0.f && c < fn)) c = 0.f;
  const int i0 = std::min(static_cast<int>(c), n - 1);
  // The last index has index 0 as its neighbour: with n = 8, c = -0.5 folds to 7.5 and gives i0 =
  // 7, i1 = 0, w = 0.5.
  return {i0, i0 + 1 < n ? i0 + 1 : 0, static_cast<float>(i0) + (1.f - c)};
}

// T must offer value_type and indexing as cv::Vec does, and must match the element layout of img,
// since at<T> reinterprets the stored pixels.
template <typename T>
inline void Blend(const cv::Mat& img, const Axis& ax, const Axis& ay, T& out, int channels) {
  using E = typename T::value_type;
  const T& p00 = img.at<T>(ay.i0, ax.i0);
  const T& p01 = img.at<T>(ay.i0, ax.i1);
  const T& p10 = img.at<T>(ay.i1, ax.i0);
  const T& p11 = img.at<T>(ay.i1, ax.i1);
  // g is the weight of p00, and the other three follow from it by subtraction. For wx = 0.75 and
  // wy = 0.5 the weights are 0.375 (p00), 0.125 (p01), 0.375 (p10) and 0.125 (p11), which add up
  // to 1.
  const float wx = ax.w, wy = ay.w, g = wx * wy;
  const float w11 = ((1.f - wx) - wy) + g;
  for (int k = 0; k < channels; ++k) {
    const float v = ((g * static_cast<float>(p00[k]) + (wy - g) * static_cast<float>(p01[k])) +
                     (wx - g) * static_cast<float>(p10[k])) +
                    w11 * static_cast<float>(p11[k]);
    if constexpr (std::is_floating_point_v<E>) {
      out[k] = v;
    } else {
      out[k] = static_cast<E>(static_cast<long>(v));
    }
  }
}

template <typename T, bool WrapX, bool WrapY>
inline void Sample(const cv::Mat& img, float x, float y, T& out, int channels) {
  // Clamp and Wrap need a size of at least 1; with 0 they would return indices that have no pixel
  // behind them.
  if (img.rows <= 0 || img.cols <= 0 || channels <= 0) return;
  const Axis ax = WrapX ? Wrap(x, img.cols) : Clamp(x, img.cols);
  const Axis ay = WrapY ? Wrap(y, img.rows) : Clamp(y, img.rows);
  Blend(img, ax, ay, out, channels);
}

template <typename T>
using Sampler = void (*)(const cv::Mat&, const cv::Vec2f&, T&, int);

template <typename T>
Sampler<T> Pick(int interp, int norm);

template <typename T, bool Masked>
void Remap(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, const cv::Mat* mask, int interp, int norm);

}  // namespace sampling

// These members need the complete Transform class, which is why lens_transform.h includes this
// header after the class body.
template <typename T>
void Transform::slerp00(const cv::Mat& img, const cv::Vec2f& p, T& out, int channels) {
  sampling::Sample<T, false, false>(img, p[0], p[1], out, channels);
}
template <typename T>
void Transform::slerp01(const cv::Mat& img, const cv::Vec2f& p, T& out, int channels) {
  sampling::Sample<T, false, true>(img, p[0], p[1], out, channels);
}
template <typename T>
void Transform::slerp10(const cv::Mat& img, const cv::Vec2f& p, T& out, int channels) {
  sampling::Sample<T, true, false>(img, p[0], p[1], out, channels);
}
template <typename T>
void Transform::slerp11(const cv::Mat& img, const cv::Vec2f& p, T& out, int channels) {
  sampling::Sample<T, true, true>(img, p[0], p[1], out, channels);
}
template <typename T>
void Transform::slerpNorm00(const cv::Mat& img, const cv::Vec2f& p, T& out, int channels) {
  sampling::Sample<T, false, false>(img, p[0] * img.cols, p[1] * img.rows, out, channels);
}
// Scaling by size - 1 puts 1.0 on the last pixel: with 1920 columns it gives x = 1919, so a
// wrapped axis does not jump back to 0 there.
template <typename T>
void Transform::slerpNorm01(const cv::Mat& img, const cv::Vec2f& p, T& out, int channels) {
  sampling::Sample<T, false, true>(img, p[0] * (img.cols - 1), p[1] * (img.rows - 1), out, channels);
}
template <typename T>
void Transform::slerpNorm10(const cv::Mat& img, const cv::Vec2f& p, T& out, int channels) {
  sampling::Sample<T, true, false>(img, p[0] * (img.cols - 1), p[1] * (img.rows - 1), out, channels);
}
template <typename T>
void Transform::slerpNorm11(const cv::Mat& img, const cv::Vec2f& p, T& out, int channels) {
  sampling::Sample<T, true, true>(img, p[0] * (img.cols - 1), p[1] * (img.rows - 1), out, channels);
}

template <typename T>
sampling::Sampler<T> sampling::Pick(int interp, int norm) {
  static const Sampler<T> table[8] = {
      &Transform::slerp00<T>,     &Transform::slerp01<T>,     &Transform::slerp10<T>,     &Transform::slerp11<T>,
      &Transform::slerpNorm00<T>, &Transform::slerpNorm01<T>, &Transform::slerpNorm10<T>, &Transform::slerpNorm11<T>,
  };
  // interp = 2 with norm = 1 gives 6, slerpNorm10. Only the sum is checked, and a sum outside the
  // table yields null, on which Remap returns without writing.
  const int index = interp + 4 * norm;
  return index >= 0 && index < 8 ? table[index] : nullptr;
}

template <typename T, bool Masked>
void sampling::Remap(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, const cv::Mat* mask, int interp,
                     int norm) {
  if (src.empty() || dst.empty()) return;
  const Sampler<T> sample = Pick<T>(interp, norm);
  if (!sample) return;
  const float scaleY = static_cast<float>(map.rows) / static_cast<float>(dst.rows);
  const float scaleX = static_cast<float>(map.cols) / static_cast<float>(dst.cols);
  const bool sameSize = map.rows == dst.rows && map.cols == dst.cols;
  const int channels = src.channels();
  // Each worker writes its own rows of dst and only reads src, map and mask, so no locking is
  // needed; dst must not share pixels with src.
  cv::parallel_for_(cv::Range(0, dst.rows), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      for (int x = 0; x < dst.cols; ++x) {
        // Masked is tested first, so the unmasked form never dereferences its null mask.
        if (Masked && mask->at<uint8_t>(y, x) == 0) continue;
        // An empty map leaves p at (0, 0), which both forms of the test below reject.
        cv::Vec2f p(0, 0);
        if (sameSize) {
          p = map.at<cv::Vec2f>(y, x);
        } else {
          // A map of 100 columns for a dst of 400 has scaleX = 0.25, so x = 10 reads map column
          // 2.5, halfway between entries 2 and 3.
          Transform::slerp10(map, cv::Vec2f(x * scaleX, y * scaleY), p, 2);
        }
        const bool take = Masked ? !(p[0] == 0 && p[1] == 0) : (p[0] > 0 && p[1] > 0);
        if (take) sample(src, p, dst.at<T>(y, x), channels);
      }
    }
  });
}

template <typename T>
void Transform::getImageT(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, int interp, int norm) {
  sampling::Remap<T, false>(src, dst, map, nullptr, interp, norm);
}

template <typename T>
void Transform::getImageT(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, const cv::Mat& mask, int interp,
                          int norm) {
  sampling::Remap<T, true>(src, dst, map, &mask, interp, norm);
}

}  // namespace zor
