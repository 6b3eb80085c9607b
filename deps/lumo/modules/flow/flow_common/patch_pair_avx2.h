// The pair kernel's AVX2 pass. Internal to flow_common.
#pragma once

#include <emmintrin.h>

#include "patch_kernels.h"

namespace lumo {
namespace flow {

// Whether the processor runs AVX2.
bool PatchPairAvx2Runs();

// PatchSumsInOrder(a, false) and PatchSumsInOrder(b, false) of two 8 x 8
// patches of the same first-image patch (a's I0, tw, ta and m0; masks on both
// or neither), 8 pixels at a time.
void PatchSumsPairAvx2(const PatchRef& a, const PatchRef& b, PatchSums& sa, PatchSums& sb);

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
