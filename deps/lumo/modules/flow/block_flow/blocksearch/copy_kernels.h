// Rectangle and fixed-size block copies between strided 8-bit planes.
#pragma once

#include <cstddef>
#include <cstring>

namespace lumo {
namespace block_flow {

enum arch_t : int { NO_SIMD = 0, USE_SSE2 = 2 };

using CopyFunction = void (*)(unsigned char* dst, int dst_pitch, const unsigned char* src, int src_pitch);

// Copies height rows of row_size bytes; pitches in bytes, negative ones walk upwards.
void BitBlt(unsigned char* dst, int dst_pitch, const unsigned char* src, int src_pitch, int row_size, int height);

template <int W, int H, typename pixel_t>
void Copy_C(unsigned char* dst, int dst_pitch, const unsigned char* src, int src_pitch) {
  for (int y = 0; y < H; ++y)
    std::memcpy(dst + static_cast<std::ptrdiff_t>(y) * dst_pitch, src + static_cast<std::ptrdiff_t>(y) * src_pitch,
                W * sizeof(pixel_t));
}

// The portable kernel of width x height for pixel size 1 (any arch); null otherwise.
CopyFunction GetCopyFunction(int width, int height, int pixel_size, arch_t arch);

}  // namespace block_flow
}  // namespace lumo
