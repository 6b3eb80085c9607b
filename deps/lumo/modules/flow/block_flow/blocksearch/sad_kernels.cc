#include "sad_kernels.h"

#include <map>
#include <tuple>

#include "block_sizes.h"

namespace lumo {
namespace block_flow {

unsigned int SadZero(const unsigned char*, int, const unsigned char*, int) { return 0; }

SadFunction get_sad_function(int width, int height, int bit_depth, arch_t arch) {
  if (bit_depth >= 10 && bit_depth <= 15) bit_depth = 16;
  std::map<std::tuple<int, int, int, int>, SadFunction> table;
#define LUMO_SAD_C_ENTRY(W, H)                                               \
  table[std::make_tuple(W, H, 8, 0)] = &Sad_C<W, H, unsigned char>; \
  table[std::make_tuple(W, H, 16, 0)] = &Sad_C<W, H, uint16_t>;
#define LUMO_SAD_SSE2_ENTRY(W, H) table[std::make_tuple(W, H, 8, 2)] = &::Sad_sse2<W, H>;
  LUMO_BLOCK_SIZES(LUMO_SAD_C_ENTRY)
  LUMO_BLOCK_SIZES_SSE2(LUMO_SAD_SSE2_ENTRY)
#undef LUMO_SAD_C_ENTRY
#undef LUMO_SAD_SSE2_ENTRY
  table[std::make_tuple(0, 0, 8, 0)] = &SadZero;
  table[std::make_tuple(0, 0, 16, 0)] = &SadZero;
  auto it = table.find(std::make_tuple(width, height, bit_depth, static_cast<int>(arch)));
  return it == table.end() ? nullptr : it->second;
}

}  // namespace block_flow
}  // namespace lumo
