// Shared pieces of the converters: the row loop, key dispatch and SSE4.1 lane helpers.
#pragma once

#include <smmintrin.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "lumo_types.h"

#define LUMO_SSE41 __attribute__((target("sse4.1")))

namespace lumo {
namespace cvt_detail {

inline uint8_t Sat8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

template <typename P>
inline P* Row(P* base, int row, int stride) {
  return base + static_cast<std::ptrdiff_t>(row) * stride;
}

// Calls body(i) for i in [0, count) on the TBB pool and the calling thread.
template <typename Body>
void ForRows(int count, const Body& body) {
  if (count <= 0) return;
  tbb::parallel_for(tbb::blocked_range<int>(0, count, 1), [&](const tbb::blocked_range<int>& r) {
    for (int i = r.begin(); i != r.end(); ++i) body(i);
  });
}

// Selector key: eYuvEnc * 256 + eColorRange; index 0..3 for the four variants, -1 otherwise.
inline int VariantIndex(eYuvEnc enc, eColorRange range) {
  switch (static_cast<int>(enc) * 256 + static_cast<int>(range)) {
    case 0: return 0;
    case 1: return 1;
    case 256: return 2;
    case 257: return 3;
    default: return -1;
  }
}

// Converter of the variant from Pick<E, R>::fun; null for keys other than 0, 1, 256, 257.
// Each Pick needs a name of its own across files: the instantiations are merged by name.
template <typename Fun, template <eYuvEnc, eColorRange> class Pick>
Fun Select(eYuvEnc enc, eColorRange range) {
  static constexpr Fun table[4] = {
      Pick<eYuvEnc::BT601, eColorRange::FULL>::fun, Pick<eYuvEnc::BT601, eColorRange::LIMITED>::fun,
      Pick<eYuvEnc::BT709, eColorRange::FULL>::fun, Pick<eYuvEnc::BT709, eColorRange::LIMITED>::fun};
  const int index = VariantIndex(enc, range);
  return index < 0 ? nullptr : table[index];
}

// Shuffle masks gathering channel c of 16 3-byte pixels from source vector s.
struct Deint3Masks {
  uint8_t m[3][3][16];
  constexpr Deint3Masks() : m() {
    for (int c = 0; c < 3; ++c)
      for (int s = 0; s < 3; ++s)
        for (int i = 0; i < 16; ++i) {
          int pos = 3 * i + c - 16 * s;
          m[c][s][i] = (pos >= 0 && pos < 16) ? static_cast<uint8_t>(pos) : 0x80;
        }
  }
};
// Shuffle masks placing channel c of 16 pixels into output vector o of 48 interleaved bytes.
struct Int3Masks {
  uint8_t m[3][3][16];
  constexpr Int3Masks() : m() {
    for (int o = 0; o < 3; ++o)
      for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 16; ++i) {
          int q = 16 * o + i;
          m[o][c][i] = (q % 3 == c) ? static_cast<uint8_t>(q / 3) : 0x80;
        }
  }
};
inline constexpr Deint3Masks kDeint3{};
inline constexpr Int3Masks kInt3{};

LUMO_SSE41 inline __m128i Mask(const uint8_t* m) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(m)); }
LUMO_SSE41 inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
LUMO_SSE41 inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Splits 16 pixels of cn (3 or 4) bytes into their first three channel vectors.
LUMO_SSE41 inline void Load16(const uint8_t* p, int cn, __m128i ch[3]) {
  if (cn == 3) {
    __m128i s[3] = {Load(p), Load(p + 16), Load(p + 32)};
    for (int c = 0; c < 3; ++c)
      ch[c] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(s[0], Mask(kDeint3.m[c][0])),
                                        _mm_shuffle_epi8(s[1], Mask(kDeint3.m[c][1]))),
                           _mm_shuffle_epi8(s[2], Mask(kDeint3.m[c][2])));
    return;
  }
  const __m128i gather = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  __m128i s0 = _mm_shuffle_epi8(Load(p), gather), s1 = _mm_shuffle_epi8(Load(p + 16), gather);
  __m128i s2 = _mm_shuffle_epi8(Load(p + 32), gather), s3 = _mm_shuffle_epi8(Load(p + 48), gather);
  __m128i t0 = _mm_unpacklo_epi32(s0, s1), t1 = _mm_unpacklo_epi32(s2, s3);
  __m128i t2 = _mm_unpackhi_epi32(s0, s1), t3 = _mm_unpackhi_epi32(s2, s3);
  ch[0] = _mm_unpacklo_epi64(t0, t1);
  ch[1] = _mm_unpackhi_epi64(t0, t1);
  ch[2] = _mm_unpacklo_epi64(t2, t3);
}

// Writes 16 pixels from three channel vectors; with cn 4 the fourth byte is 255.
LUMO_SSE41 inline void Store16(uint8_t* p, int cn, const __m128i ch[3]) {
  if (cn == 3) {
    for (int o = 0; o < 3; ++o)
      Store(p + 16 * o, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(ch[0], Mask(kInt3.m[o][0])),
                                                  _mm_shuffle_epi8(ch[1], Mask(kInt3.m[o][1]))),
                                     _mm_shuffle_epi8(ch[2], Mask(kInt3.m[o][2]))));
    return;
  }
  const __m128i alpha = _mm_set1_epi8(static_cast<char>(0xff));
  __m128i lo01 = _mm_unpacklo_epi8(ch[0], ch[1]), hi01 = _mm_unpackhi_epi8(ch[0], ch[1]);
  __m128i lo2a = _mm_unpacklo_epi8(ch[2], alpha), hi2a = _mm_unpackhi_epi8(ch[2], alpha);
  Store(p, _mm_unpacklo_epi16(lo01, lo2a));
  Store(p + 16, _mm_unpackhi_epi16(lo01, lo2a));
  Store(p + 32, _mm_unpacklo_epi16(hi01, hi2a));
  Store(p + 48, _mm_unpackhi_epi16(hi01, hi2a));
}

// 16 bytes to four vectors of four 32-bit lanes.
LUMO_SSE41 inline void Widen(__m128i v, __m128i out[4]) {
  out[0] = _mm_cvtepu8_epi32(v);
  out[1] = _mm_cvtepu8_epi32(_mm_srli_si128(v, 4));
  out[2] = _mm_cvtepu8_epi32(_mm_srli_si128(v, 8));
  out[3] = _mm_cvtepu8_epi32(_mm_srli_si128(v, 12));
}

// Four vectors of 32-bit lanes (each within the 16-bit range) to 16 saturated bytes.
LUMO_SSE41 inline __m128i Narrow(const __m128i in[4]) {
  return _mm_packus_epi16(_mm_packs_epi32(in[0], in[1]), _mm_packs_epi32(in[2], in[3]));
}

}  // namespace cvt_detail
}  // namespace lumo
