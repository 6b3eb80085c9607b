/*
 * Reads an 8-bit gray lens image bilinearly through a map of fractional positions, for a range of
 * belt rows. sampleBeltImage hands disjoint row ranges to sampleGrayBeltRows in parallel; each
 * call writes only its own rows and shares just the read-only inputs. The path is chosen by
 * processor, and the SSE2 one also serves as the fallback for sizes the AVX2 one declines.
 */
#include "belt_sampling.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "belt_sampling_paths.h"
#include "sampling4.h"

namespace zor {
namespace stitcher {

namespace {

// SSE2 has no gather, so the four bytes are fetched singly and widened to float for the blend.
inline __m128 Texels(const uint8_t* data, size_t step, const int32_t (&row)[4], const int32_t (&col)[4]) {
  return _mm_cvtepi32_ps(_mm_setr_epi32(data[row[0] * step + col[0]], data[row[1] * step + col[1]],
                                        data[row[2] * step + col[2]], data[row[3] * step + col[3]]));
}

}  // namespace

void belt::GrayRowsSse2(const cv::Mat& source, cv::Mat& target, const cv::Mat& map, const cv::Vec2f& shift,
                        uint8_t fill, int rowBegin, int rowEnd) {
  const uint8_t* data = source.ptr<uint8_t>(0);
  const size_t step = source.step[0];
  const __m128 cols = _mm_set1_ps(static_cast<float>(source.cols)), rows = _mm_set1_ps(static_cast<float>(source.rows));
  const __m128 sx = _mm_set1_ps(shift[0]), sy = _mm_set1_ps(shift[1]), zero = _mm_setzero_ps();
  const int width = target.cols;
  for (int y = rowBegin; y < rowEnd; ++y) {
    const float* m = map.ptr<float>(y);
    uint8_t* out = target.ptr<uint8_t>(y);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
      // Positions of 4 pixels, split into x and y.
      const __m128 a = _mm_loadu_ps(m + 2 * x), b = _mm_loadu_ps(m + 2 * x + 4);
      const __m128 px = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
      const __m128 py = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
      // The test uses the map position before the shift, as the scalar tail does. A NaN fails the
      // comparison and gets the fill.
      const __m128 valid = _mm_and_ps(_mm_cmpgt_ps(px, zero), _mm_cmpgt_ps(py, zero));
      const int lanes = _mm_movemask_ps(valid);
      if (lanes == 0) {
        std::fill(out + x, out + x + 4, fill);
        continue;
      }
      __m128i ix0, ix1, iy0, iy1;
      __m128 wx, wy;
      // The shift is a fraction, so it is subtracted before scaling: px = 0.25 on 200 columns with
      // a half-texel shift gives 49.5, halfway between texels 49 and 50.
      ClampAxis4(_mm_mul_ps(_mm_sub_ps(px, sx), cols), source.cols, ix0, ix1, wx);
      ClampAxis4(_mm_mul_ps(_mm_sub_ps(py, sy), rows), source.rows, iy0, iy1, wy);
      alignas(16) int32_t c0[4], c1[4], r0[4], r1[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(c0), ix0);
      _mm_store_si128(reinterpret_cast<__m128i*>(c1), ix1);
      _mm_store_si128(reinterpret_cast<__m128i*>(r0), iy0);
      _mm_store_si128(reinterpret_cast<__m128i*>(r1), iy1);
      const __m128 p00 = Texels(data, step, r0, c0), p01 = Texels(data, step, r0, c1);
      const __m128 p10 = Texels(data, step, r1, c0), p11 = Texels(data, step, r1, c1);
      const __m128 v = Blend4(wx, wy, p00, p01, p10, p11);
      alignas(16) int32_t value[4];
      // Truncates rather than rounds: 127.9 becomes 127.
      _mm_store_si128(reinterpret_cast<__m128i*>(value), _mm_cvttps_epi32(v));
      for (int k = 0; k < 4; ++k) out[x + k] = (lanes >> k) & 1 ? static_cast<uint8_t>(value[k]) : fill;
    }
    // The last one to three pixels of a row whose width is no multiple of 4 go one at a time.
    for (; x < width; ++x) {
      const cv::Vec2f p(m[2 * x], m[2 * x + 1]);
      cv::Vec<uint8_t, 1> v;
      if (p[0] > 0 && p[1] > 0) {
        Transform::slerpNorm00(source, p - shift, v, 1);
        out[x] = v[0];
      } else {
        out[x] = fill;
      }
    }
  }
}

void sampleGrayBeltRows(const cv::Mat& source, cv::Mat& target, const cv::Mat& map, const cv::Vec2f& shift,
                        uint8_t fill, int rowBegin, int rowEnd) {
  // Initialized once, thread-safely, so parallel row ranges all take the same path.
  static const bool avx2 = belt::Avx2Runs();
  (avx2 ? belt::GrayRowsAvx2 : belt::GrayRowsSse2)(source, target, map, shift, fill, rowBegin, rowEnd);
}

}  // namespace stitcher
}  // namespace zor
