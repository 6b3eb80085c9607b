// Patch cost and descent-step kernels of the inverse-search flow engines.
#pragma once

#include <cstdint>

namespace lumo {
namespace flow {

constexpr float kPatchInf = 1e10f;

// One patch of the first level image against a bilinearly sampled patch of the
// bordered second level image. Masks and weights are optional (null).
struct PatchRef {
  int p = 8;
  const uint8_t* I0 = nullptr;  // top-left pixel of the patch, row stride w
  int w = 0;
  const uint8_t* I1 = nullptr;  // top-left sample position (y0, x0), row stride we
  int we = 0;
  float w00 = 1, w01 = 0, w10 = 0, w11 = 0;
  const int16_t* I0x = nullptr;  // gradients at the patch, stride w (steps only)
  const int16_t* I0y = nullptr;
  const uint8_t* m0 = nullptr;  // per-pixel masks (masked variants), strides w and we
  const uint8_t* m1 = nullptr;
  const float* tw = nullptr;  // texture weights at the patch, stride w
  float ta = 0.f;             // 1 / weight sum of the patch (weighted variants)
};

// Sums over the taking-part pixels of a patch.
struct PatchSums {
  float sd = 0.f;   // sum of d
  float sd2 = 0.f;  // sum of d squared
  float gx = 0.f;   // sum of Ix * d
  float gy = 0.f;   // sum of Iy * d
  int n = 0;        // taking-part pixels
};

// Scalar kernel: every variant (masks, weights, any p). With_grad adds gx, gy.
PatchSums PatchSumsScalar(const PatchRef& r, bool with_grad);

// p = 8 without masks and weights, four-lane float arithmetic (SSE2).
PatchSums PatchSumsSse2(const PatchRef& r, bool with_grad);

// Every variant, the differences four lanes at a time (SSE2) and summed in the
// scalar kernel's order: the scalar kernel's sums exactly. Needs p >= 4.
PatchSums PatchSumsInOrder(const PatchRef& r, bool with_grad);

// PatchSumsInOrder(a, false) and PatchSumsInOrder(b, false). Two 8 x 8 patches
// of the same first-image patch (I0, tw, ta and m0) go in one pass, by AVX2
// where the processor runs it and `avx2` asks for it, else by SSE2.
void PatchSumsInOrderPair(const PatchRef& a, const PatchRef& b, PatchSums& sa, PatchSums& sb, bool avx2 = true);

// The vector paths when they apply, else the scalar one.
PatchSums PatchSumsAuto(const PatchRef& r, bool with_grad);

// Whether PatchSumsAuto takes PatchSumsInOrder for r.
bool PatchSumsAutoTakesInOrder(const PatchRef& r);

}  // namespace flow
}  // namespace lumo
