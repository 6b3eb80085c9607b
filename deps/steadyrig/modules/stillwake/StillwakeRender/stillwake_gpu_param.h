// The per-lens parameter record of the stillwake map kernel, shared byte for
// byte between the host and the kernel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace stillwake {

struct StillwakeGpuParam {
  float center[2] = {0, 0};
  float focal[2] = {0, 0};
  float src_size[2] = {0, 0};
  float inv_src_size[2] = {1, 1};
  float qci[4] = {0, 0, 0, 1};
  float qwm[4] = {0, 0, 0, 1};
  float q_c0_f0[4] = {0, 0, 0, 1};
  float shift[2] = {0, 0};
  float xi = 0;
  int32_t camera_model = 0;
  int32_t is_horizon_sweep = 0;
  float flip = 1;
  float max_fov = 0;
  float distort_coeffs[5] = {0, 0, 0, 0, 0};
};

static_assert(sizeof(StillwakeGpuParam) == 128, "kernel record is 128 bytes");
static_assert(offsetof(StillwakeGpuParam, qci) == 32, "qci at 32");
static_assert(offsetof(StillwakeGpuParam, q_c0_f0) == 64, "q_c0_f0 at 64");
static_assert(offsetof(StillwakeGpuParam, shift) == 80, "shift at 80");
static_assert(offsetof(StillwakeGpuParam, xi) == 88, "xi at 88");
static_assert(offsetof(StillwakeGpuParam, camera_model) == 92, "camera_model at 92");
static_assert(offsetof(StillwakeGpuParam, is_horizon_sweep) == 96, "is_horizon_sweep at 96");
static_assert(offsetof(StillwakeGpuParam, flip) == 100, "flip at 100");
static_assert(offsetof(StillwakeGpuParam, max_fov) == 104, "max_fov at 104");
static_assert(offsetof(StillwakeGpuParam, distort_coeffs) == 108, "distort_coeffs at 108");

// Readout samples per frame: 50 equal segments.
constexpr int kReadoutSamples = 51;

// The kernel text, compiled by the Metal context under the library "stillwake".
extern const char* const kStillwakeKernelSource;

}  // namespace stillwake
