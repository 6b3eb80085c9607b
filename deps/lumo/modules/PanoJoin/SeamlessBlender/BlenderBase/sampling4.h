// sampling::Clamp and sampling::Blend of 4 positions at a time, for the belt
// sampler and the map correction: the same float operations in the same order
// as the scalar rules.
#pragma once

#include <emmintrin.h>

namespace zor {
namespace stitcher {

// std::min(i, n - 1) of 4 indices.
inline __m128i MinLast4(__m128i i, int n) {
  const __m128i last = _mm_set1_epi32(n - 1), over = _mm_cmpgt_epi32(i, last);
  return _mm_or_si128(_mm_and_si128(over, last), _mm_andnot_si128(over, i));
}

// sampling::Clamp of 4 positions along an axis of n texels: the first texel,
// the second, the first's weight.
inline void ClampAxis4(__m128 c, int n, __m128i& i0, __m128i& i1, __m128& w) {
  // std::min(c, last) is (last < c ? last : c), std::max(c, 0) is (0 > c ? 0 : c):
  // minps and maxps with the operands in that order; a position that is not a
  // number comes out of both as itself and is then taken as 0.
  const __m128 zero = _mm_setzero_ps();
  c = _mm_max_ps(zero, _mm_min_ps(_mm_set1_ps(static_cast<float>(n - 1)), c));
  c = _mm_and_ps(c, _mm_cmpge_ps(c, zero));
  i0 = _mm_cvttps_epi32(c);
  i1 = MinLast4(_mm_add_epi32(i0, _mm_set1_epi32(1)), n);
  w = _mm_add_ps(_mm_cvtepi32_ps(i0), _mm_sub_ps(_mm_set1_ps(1.f), c));
}

// sampling::Blend of 4 texel quads by the first texels' weights wx, wy, in its order.
inline __m128 Blend4(__m128 wx, __m128 wy, __m128 p00, __m128 p01, __m128 p10, __m128 p11) {
  const __m128 g = _mm_mul_ps(wx, wy);
  const __m128 w11 = _mm_add_ps(_mm_sub_ps(_mm_sub_ps(_mm_set1_ps(1.f), wx), wy), g);
  return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(g, p00), _mm_mul_ps(_mm_sub_ps(wy, g), p01)),
                               _mm_mul_ps(_mm_sub_ps(wx, g), p10)),
                    _mm_mul_ps(w11, p11));
}

}  // namespace stitcher
}  // namespace zor
