// The pair kernel's AVX2 pass. Internal to flow_common.
#pragma once

#include "patch_kernels.h"

namespace lumo {
namespace flow {

// Whether the processor runs AVX2.
bool PatchPairAvx2Runs();

// PatchSumsInOrder(a, false) and PatchSumsInOrder(b, false) of two 8 x 8
// patches of the same first-image patch (a's I0, tw, ta and m0; masks on both
// or neither), 8 pixels at a time.
void PatchSumsPairAvx2(const PatchRef& a, const PatchRef& b, PatchSums& sa, PatchSums& sb);

}  // namespace flow
}  // namespace lumo
