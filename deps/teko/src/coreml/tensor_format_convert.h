// Layout conversion of float tensors of four dimensions: kNCHW to and from kNHWC, and
// kNCHW to and from kNC4HW4 (blocks of four channels, unused lanes 0).
#pragma once

#include <cstdint>
#include <vector>

#include "tensor_format.h"

namespace teko {

constexpr int kUnsupportedFormatPair = 203;

// 0 when converted (or nothing to convert: a batch, channel or pixel count below 1);
// 203 for any other pair of formats, -1 for a shape that is not of four dimensions; nothing
// is written then. kNC4HW4 to kNCHW takes C, H and W from the destination shape.
int ConvertTensorFormat(const float* src, float* dst, TensorFormat src_format, TensorFormat dst_format,
                        const std::vector<int32_t>& src_shape, const std::vector<int32_t>& dst_shape);

// One batch of kNCHW (C planes of H x W) into kNC4HW4.
void PackNC4HW4(const float* src, float* dst, int channels, int height, int width);

}  // namespace teko
