/*
 * Copies rectangles of bytes between strided planes, either of any size with BitBlt or through a
 * fixed-size kernel picked by GetCopyFunction.
 */
#include "copy_kernels.h"

#include <map>
#include <tuple>

#include "block_sizes.h"

namespace lumo {
namespace block_flow {

void BitBlt(unsigned char* dst, int dst_pitch, const unsigned char* src, int src_pitch, int row_size, int height) {
  if (row_size == 0 || height <= 0) return;
  // A single row, or rows with no gap between them, form one contiguous run.
  if (height == 1 || (dst_pitch == src_pitch && src_pitch == row_size)) {
    std::memcpy(dst, src, static_cast<size_t>(row_size * height));
    return;
  }
  for (int y = 0; y < height; ++y) {
    std::memcpy(dst, src, static_cast<size_t>(row_size));
    dst += static_cast<std::ptrdiff_t>(dst_pitch);
    src += static_cast<std::ptrdiff_t>(src_pitch);
  }
}

CopyFunction GetCopyFunction(int width, int height, int pixel_size, arch_t /*arch*/) {
  // The table is built anew on each call, so fetch the pointer once and keep it rather than asking
  // per block.
  std::map<std::tuple<int, int, int, arch_t>, CopyFunction> table;
#define LUMO_COPY_ENTRY(W, H) table[std::make_tuple(W, H, 1, NO_SIMD)] = &Copy_C<W, H, unsigned char>;
  LUMO_BLOCK_SIZES(LUMO_COPY_ENTRY)
#undef LUMO_COPY_ENTRY
  auto it = table.find(std::make_tuple(width, height, pixel_size, NO_SIMD));
  return it == table.end() ? nullptr : it->second;
}

}  // namespace block_flow
}  // namespace lumo
