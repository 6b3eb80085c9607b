// BGRA bytes ("ARGB" in libyuv's naming) to I420 with the BT.709 matrix,
// limited or full range; chroma is the mean of each 2x2 block.
#pragma once

#include <cstdint>

namespace zor {

int ArgbToI420Bt709(const uint8_t* src, int srcStride, uint8_t* y, int yStride, uint8_t* u, int uStride, uint8_t* v,
                    int vStride, int width, int height, bool fullRange);

}  // namespace zor
