// Sums of absolute differences between two blocks of fixed size.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "copy_kernels.h"

namespace lumo {
namespace block_flow {

using SadFunction = unsigned int (*)(const unsigned char* src, int src_pitch, const unsigned char* ref, int ref_pitch);

template <int W, int H, typename pixel_t>
unsigned int Sad_C(const unsigned char* src, int src_pitch, const unsigned char* ref, int ref_pitch) {
  unsigned int sum = 0;
  for (int y = 0; y < H; ++y) {
    const pixel_t* s = reinterpret_cast<const pixel_t*>(src + static_cast<std::ptrdiff_t>(y) * src_pitch);
    const pixel_t* r = reinterpret_cast<const pixel_t*>(ref + static_cast<std::ptrdiff_t>(y) * ref_pitch);
    for (int x = 0; x < W; ++x) sum += static_cast<unsigned int>(s[x] > r[x] ? s[x] - r[x] : r[x] - s[x]);
  }
  return sum;
}

// Kernel of a 0 x 0 block: reads nothing.
unsigned int SadZero(const unsigned char* src, int src_pitch, const unsigned char* ref, int ref_pitch);

// The kernel for (width, height, depth, arch); depths 10 to 15 count as 16. No fallback.
SadFunction get_sad_function(int width, int height, int bit_depth, arch_t arch);

}  // namespace block_flow
}  // namespace lumo

namespace sad_detail {

// n bytes (16, 8, 4 or 2) of a row into the low bytes of a register, the rest zero.
template <int N>
inline __m128i LoadPiece(const unsigned char* p) {
  if constexpr (N == 16) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  } else if constexpr (N == 8) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  } else {
    uint32_t v = 0;
    std::memcpy(&v, p, N);
    return _mm_cvtsi32_si128(static_cast<int>(v));
  }
}

// Sum over one row of W bytes, from column X on, in pieces of 16, 8, 4 and 2.
template <int W, int X>
inline __m128i RowSad(const unsigned char* s, const unsigned char* r, __m128i acc) {
  if constexpr (W - X >= 16) {
    acc = _mm_add_epi32(acc, _mm_sad_epu8(LoadPiece<16>(s + X), LoadPiece<16>(r + X)));
    return RowSad<W, X + 16>(s, r, acc);
  } else if constexpr (W - X >= 8) {
    acc = _mm_add_epi32(acc, _mm_sad_epu8(LoadPiece<8>(s + X), LoadPiece<8>(r + X)));
    return RowSad<W, X + 8>(s, r, acc);
  } else if constexpr (W - X >= 4) {
    acc = _mm_add_epi32(acc, _mm_sad_epu8(LoadPiece<4>(s + X), LoadPiece<4>(r + X)));
    return RowSad<W, X + 4>(s, r, acc);
  } else if constexpr (W - X >= 2) {
    acc = _mm_add_epi32(acc, _mm_sad_epu8(LoadPiece<2>(s + X), LoadPiece<2>(r + X)));
    return RowSad<W, X + 2>(s, r, acc);
  } else {
    return acc;
  }
}

}  // namespace sad_detail

template <int W, int H>
unsigned int Sad_sse2(const unsigned char* src, int src_pitch, const unsigned char* ref, int ref_pitch) {
  __m128i acc = _mm_setzero_si128();
  for (int y = 0; y < H; ++y)
    acc = sad_detail::RowSad<W, 0>(src + static_cast<std::ptrdiff_t>(y) * src_pitch,
                                   ref + static_cast<std::ptrdiff_t>(y) * ref_pitch, acc);
  // Each 64-bit half holds a partial sum in its low 32 bits.
  return static_cast<unsigned int>(_mm_cvtsi128_si32(acc)) +
         static_cast<unsigned int>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(acc, acc)));
}
