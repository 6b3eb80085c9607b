// Tensor layouts and the grid sampler's modes.
#pragma once

#include <cstdint>

namespace teko {

enum class TensorFormat : int32_t {
  kNCHW = 0,    // channel planes: ((n * C + c) * H + y) * W + x
  kNHWC = 1,    // interleaved: ((n * H + y) * W + x) * C + c
  kNC4HW4 = 2,  // blocks of four channels: (((n * C4 + b) * H + y) * W + x) * 4 + k, unused lanes 0
};

// Every value other than kNearest samples bilinearly.
enum class InterpMode : int32_t { kBilinear = 0, kNearest = 1 };
// Every value other than kZeros reads the nearest edge value outside the input.
enum class PaddingMode : int32_t { kZeros = 0, kBorder = 1 };

}  // namespace teko
