/*
 * Reorders float tensors between layouts one batch at a time, stepping source and destination by
 * the batch size of their own layout. ConvertTensorFormat checks the format pair and the ranks,
 * then takes the sizes from a shape that states the real channel count; PackNC4HW4 does the
 * packing. The two buffers must not overlap, since values are written while others are still to be
 * read.
 */
#include "tensor_format_convert.h"

#include <cstddef>

namespace teko {

void PackNC4HW4(const float* src, float* dst, int channels, int height, int width) {
  const size_t P = size_t(height) * size_t(width);
  const int full = channels / 4, rest = channels % 4;
  for (int b = 0; b < full; ++b)
    for (size_t p = 0; p < P; ++p)
      for (int k = 0; k < 4; ++k) dst[(size_t(b) * P + p) * 4 + size_t(k)] = src[size_t(4 * b + k) * P + p];
  if (rest == 0) return;
  // With 6 channels, full is 1 and rest is 2: block 1 takes channels 4 and 5 in lanes 0 and 1 and
  // zeros in lanes 2 and 3, so no plane past the last channel is read.
  for (size_t p = 0; p < P; ++p)
    for (int k = 0; k < 4; ++k)
      dst[(size_t(full) * P + p) * 4 + size_t(k)] = k < rest ? src[size_t(4 * full + k) * P + p] : 0.0f;
}

int ConvertTensorFormat(const float* src, float* dst, TensorFormat src_format, TensorFormat dst_format,
                        const std::vector<int32_t>& src_shape, const std::vector<int32_t>& dst_shape) {
  using F = TensorFormat;
  const bool supported = (src_format == F::kNCHW && dst_format == F::kNHWC) ||
                         (src_format == F::kNHWC && dst_format == F::kNCHW) ||
                         (src_format == F::kNCHW && dst_format == F::kNC4HW4) ||
                         (src_format == F::kNC4HW4 && dst_format == F::kNCHW);
  if (!supported) return kUnsupportedFormatPair;
  if (src_shape.size() != 4 || dst_shape.size() != 4) return -1;
  const int N = src_shape[0];
  int C = 0, H = 0, W = 0;
  if (src_format == F::kNHWC) {
    H = src_shape[1], W = src_shape[2], C = src_shape[3];
  } else if (src_format == F::kNC4HW4) {
    // The packed source cannot tell how many lanes of its last block are real, so the
    // destination's channel count decides.
    C = dst_shape[1], H = dst_shape[2], W = dst_shape[3];
  } else {
    C = src_shape[1], H = src_shape[2], W = src_shape[3];
  }
  if (N <= 0 || C <= 0 || H <= 0 || W <= 0) return 0;
  const size_t P = size_t(H) * size_t(W), planes = size_t(C) * P;
  // Rounded up to whole blocks: 6 channels take 2 blocks, so 8 * P floats against 6 * P in planes.
  const size_t packed = size_t((C + 3) / 4) * P * 4;
  for (size_t n = 0; n < size_t(N); ++n) {
    if (src_format == F::kNCHW && dst_format == F::kNHWC) {
      const float* s = src + n * planes;
      float* d = dst + n * planes;
      for (size_t c = 0; c < size_t(C); ++c)
        for (size_t p = 0; p < P; ++p) d[p * size_t(C) + c] = s[c * P + p];
    } else if (src_format == F::kNHWC) {
      const float* s = src + n * planes;
      float* d = dst + n * planes;
      for (size_t c = 0; c < size_t(C); ++c)
        for (size_t p = 0; p < P; ++p) d[c * P + p] = s[p * size_t(C) + c];
    } else if (dst_format == F::kNC4HW4) {
      PackNC4HW4(src + n * planes, dst + n * packed, C, H, W);
    } else {
      const float* s = src + n * packed;
      float* d = dst + n * planes;
      // Channel 5 is read from block 1, lane 1; unused lanes are not visited.
      for (size_t c = 0; c < size_t(C); ++c)
        for (size_t p = 0; p < P; ++p) d[c * P + p] = s[((c / 4) * P + p) * 4 + c % 4];
    }
  }
  return 0;
}

}  // namespace teko
