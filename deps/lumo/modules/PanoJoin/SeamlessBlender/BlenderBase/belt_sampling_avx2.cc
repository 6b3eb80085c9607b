// The gray belt sampler's AVX2 path: the SSE2 path's float operations in its order on 8 pixels at a
// time. Built for AVX2 without FMA, which would round a multiply and add once where the SSE2 path
// rounds twice.
#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "belt_sampling_paths.h"

namespace zor {
namespace stitcher {

bool belt::Avx2Runs() { return __builtin_cpu_supports("avx2"); }

namespace {

#define BELT_AVX2 __attribute__((target("avx2"), always_inline)) inline

// ClampAxis4 of 8 positions along an axis whose last texel is at `last` (n - 1), without the second
// texel, which is read as the first's neighbour: the first texel and its weight.
BELT_AVX2 void ClampAxis8(__m256 c, __m256 last, __m256i& i0, __m256& w) {
  const __m256 zero = _mm256_setzero_ps();
  c = _mm256_max_ps(zero, _mm256_min_ps(last, c));
  c = _mm256_and_ps(c, _mm256_cmp_ps(c, zero, _CMP_GE_OQ));
  i0 = _mm256_cvttps_epi32(c);
  w = _mm256_add_ps(_mm256_cvtepi32_ps(i0), _mm256_sub_ps(_mm256_set1_ps(1.f), c));
}

// Blend4 of 8 texel quads.
BELT_AVX2 __m256 Blend8(__m256 wx, __m256 wy, __m256 p00, __m256 p01, __m256 p10, __m256 p11) {
  const __m256 g = _mm256_mul_ps(wx, wy);
  const __m256 w11 = _mm256_add_ps(_mm256_sub_ps(_mm256_sub_ps(_mm256_set1_ps(1.f), wx), wy), g);
  return _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(g, p00), _mm256_mul_ps(_mm256_sub_ps(wy, g), p01)),
                                     _mm256_mul_ps(_mm256_sub_ps(wx, g), p10)),
                       _mm256_mul_ps(w11, p11));
}

// The bytes at 8 offsets and the bytes after them, as the low two bytes of each lane, read by 4-byte
// loads from no further than lastDword, 4 bytes before the plane's end: after the plane's last byte
// comes a 0. A texel in the last column takes the next row's first byte, a padding byte or that 0
// as its neighbour, whose weight is then exactly 0 (the column's position is n - 1, its weight 1).
BELT_AVX2 __m256i Pairs8(const uint8_t* data, __m256i at, __m256i lastDword) {
  const __m256i from = _mm256_min_epi32(at, lastDword);
  const __m256i d = _mm256_i32gather_epi32(reinterpret_cast<const int*>(data), from, 1);
  return _mm256_srlv_epi32(d, _mm256_slli_epi32(_mm256_sub_epi32(at, from), 3));
}

#undef BELT_AVX2

}  // namespace

__attribute__((target("avx2"))) void belt::GrayRowsAvx2(const cv::Mat& source, cv::Mat& target, const cv::Mat& map,
                                                        const cv::Vec2f& shift, uint8_t fill, int rowBegin,
                                                        int rowEnd) {
  const size_t step = source.step[0];
  const size_t bytes = source.rows > 0 && source.cols > 0 ? (source.rows - 1) * step + source.cols : 0;
  const int width = target.cols;
  // Beyond 2^24 texels a side, n - 1 is no float: the last column's position then lies past it.
  if (width < 8 || bytes < 4 || bytes > size_t(INT_MAX) || source.cols > (1 << 24) || source.rows > (1 << 24)) {
    GrayRowsSse2(source, target, map, shift, fill, rowBegin, rowEnd);
    return;
  }
  const uint8_t* data = source.ptr<uint8_t>(0);
  const __m256 cols = _mm256_set1_ps(static_cast<float>(source.cols));
  const __m256 rows = _mm256_set1_ps(static_cast<float>(source.rows));
  const __m256 lastCol = _mm256_set1_ps(static_cast<float>(source.cols - 1));
  const __m256 lastRowAt = _mm256_set1_ps(static_cast<float>(source.rows - 1));
  const __m256 sx = _mm256_set1_ps(shift[0]), sy = _mm256_set1_ps(shift[1]), zero = _mm256_setzero_ps();
  const __m256i stepv = _mm256_set1_epi32(source.rows > 1 ? static_cast<int>(step) : 0);
  const __m256i lastRow = _mm256_set1_epi32(source.rows - 1);
  const __m256i lastDword = _mm256_set1_epi32(static_cast<int>(bytes - 4));
  const __m256i byte = _mm256_set1_epi32(0xff), fills = _mm256_set1_epi32(fill);
  // Byte 0 of each lane, the lanes in the order 0 1 4 5 | 2 3 6 7, into bytes 0 to 7 of the two halves.
  const __m256i order = _mm256_setr_epi8(0, 4, -1, -1, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                         -1, -1, 0, 4, -1, -1, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1);
  for (int y = rowBegin; y < rowEnd; ++y) {
    const float* row = map.ptr<float>(y);
    uint8_t* outRow = target.ptr<uint8_t>(y);
    for (int x0 = 0; x0 < width; x0 += 8) {
      // The last group ends at the row's end, over pixels drawn before.
      const int x = std::min(x0, width - 8);
      const float* m = row + 2 * x;
      uint8_t* out = outRow + x;
      // Positions of 8 pixels, split into x and y, the pixels in the order 0 1 4 5 | 2 3 6 7.
      const __m256 a = _mm256_loadu_ps(m), b = _mm256_loadu_ps(m + 8);
      const __m256 px = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
      const __m256 py = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
      const __m256 valid = _mm256_and_ps(_mm256_cmp_ps(px, zero, _CMP_GT_OQ), _mm256_cmp_ps(py, zero, _CMP_GT_OQ));
      if (_mm256_movemask_ps(valid) == 0) {
        std::memset(out, fill, 8);
        continue;
      }
      __m256i ix, iy;
      __m256 wx, wy;
      ClampAxis8(_mm256_mul_ps(_mm256_sub_ps(px, sx), cols), lastCol, ix, wx);
      ClampAxis8(_mm256_mul_ps(_mm256_sub_ps(py, sy), rows), lastRowAt, iy, wy);
      const __m256i at0 = _mm256_add_epi32(_mm256_mullo_epi32(iy, stepv), ix);
      const __m256i at1 = _mm256_add_epi32(at0, _mm256_and_si256(_mm256_cmpgt_epi32(lastRow, iy), stepv));
      const __m256i q0 = Pairs8(data, at0, lastDword), q1 = Pairs8(data, at1, lastDword);
      const __m256 p00 = _mm256_cvtepi32_ps(_mm256_and_si256(q0, byte));
      const __m256 p01 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(q0, 8), byte));
      const __m256 p10 = _mm256_cvtepi32_ps(_mm256_and_si256(q1, byte));
      const __m256 p11 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(q1, 8), byte));
      const __m256i v = _mm256_cvttps_epi32(Blend8(wx, wy, p00, p01, p10, p11));
      const __m256i picked = _mm256_shuffle_epi8(_mm256_blendv_epi8(fills, v, _mm256_castps_si256(valid)), order);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                       _mm_or_si128(_mm256_castsi256_si128(picked), _mm256_extracti128_si256(picked, 1)));
    }
  }
}

}  // namespace stitcher
}  // namespace zor
