// The pair kernel's AVX2 pass and what it shares with the SSE2 kernels. Internal to flow_common.
#pragma once

#include <emmintrin.h>

#include <type_traits>

#include "patch_kernels.h"

namespace lumo {
namespace flow {

// Whether the processor runs AVX2.
bool PatchPairAvx2Runs();

// PatchSumsInOrder(a, false) and PatchSumsInOrder(b, false) of two 8 x 8
// patches of the same first-image patch (a's I0, tw, ta and m0; masks on both
// or neither), 8 pixels at a time.
void PatchSumsPairAvx2(const PatchRef& a, const PatchRef& b, PatchSums& sa, PatchSums& sb);

// f(std::bool_constant<mask>(), std::bool_constant<weight>()) for a patch's masks and texture
// weights: the kernels' variants chosen once, their flags constants inside.
template <typename F>
inline decltype(auto) ByMaskAndWeight(const PatchRef& r, F&& f) {
  if (r.m0) return r.tw ? f(std::true_type(), std::true_type()) : f(std::true_type(), std::false_type());
  return r.tw ? f(std::false_type(), std::true_type()) : f(std::false_type(), std::false_type());
}

// The zero bytes among 8 mask bytes as all-ones bytes (the 8 bytes above them all-ones too).
inline __m128i ZeroBytes8(const uint8_t* m) {
  return _mm_cmpeq_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m)), _mm_setzero_si128());
}

// The pair kernels' sums register (a's sd and sd2, b's sd and sd2) and counts as the two patches' sums.
inline void UnpackPair(__m128 sums, int na, int nb, PatchSums& sa, PatchSums& sb) {
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, sums);
  sa = PatchSums();
  sb = PatchSums();
  sa.sd = lanes[0];
  sa.sd2 = lanes[1];
  sa.n = na;
  sb.sd = lanes[2];
  sb.sd2 = lanes[3];
  sb.n = nb;
}

}  // namespace flow
}  // namespace lumo
