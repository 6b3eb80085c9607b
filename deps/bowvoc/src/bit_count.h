// The number of set bits of a word, in line: the baseline x86-64 target has no popcnt
// instruction, where __builtin_popcount is a call into libgcc's table.
#pragma once

#include <cstdint>

namespace bowvoc {

// Counted in pairs, nibbles and bytes.
inline unsigned int BitCount(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
  return static_cast<unsigned int>((x * 0x0101010101010101ull) >> 56);
}

}  // namespace bowvoc
