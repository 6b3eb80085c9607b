// RGB-family pixels to one luma byte (full range only).
#include "cvt_common.h"
#include "cvt_converters.h"

namespace lumo {

namespace {

using namespace cvt_detail;

// Weights in units of 1/16384. Each set sums to exactly 16384, so white (255, 255, 255) maps to
// 255 and the result needs no clamping.
struct GrayWeights {
  int wr, wg, wb;
};
template <eYuvEnc E>
constexpr GrayWeights kGray = E == eYuvEnc::BT601 ? GrayWeights{4899, 9617, 1868} : GrayWeights{3483, 11718, 1183};

// vw must be a multiple of 16, as each step loads and stores whole blocks of 16 pixels.
template <eYuvEnc E>
LUMO_SSE41 void RowVectorGray(int vw, const uint8_t* s, uint8_t* d, int cn, int ridx, int bidx) {
  constexpr GrayWeights k = kGray<E>;
  const __m128i wr = _mm_set1_epi32(k.wr), wg = _mm_set1_epi32(k.wg), wb = _mm_set1_epi32(k.wb);
  const __m128i round = _mm_set1_epi32(8192);
  for (int i = 0; i < vw; i += 16) {
    __m128i ch[3], r[4], g[4], b[4], y[4];
    Load16(s + i * cn, cn, ch);
    Widen(ch[ridx], r);
    Widen(ch[1], g);
    Widen(ch[bidx], b);
    for (int q = 0; q < 4; ++q)
      y[q] = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_mullo_epi32(r[q], wr), _mm_mullo_epi32(g[q], wg)),
                                          _mm_add_epi32(_mm_mullo_epi32(b[q], wb), round)),
                            14);
    Store(d + i, Narrow(y));
  }
}

template <eYuvEnc E>
void CvtRGBXtoGRAY(int width, int height, const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int cn,
                   int blue_idx) {
  constexpr GrayWeights k = kGray<E>;
  // Red and blue sit at indices 0 and 2 in either order, so flipping bit 1 turns one into the
  // other; green is at 1 in both.
  const int red_idx = blue_idx ^ 2;
  const int vw = cvt_internal::VectorWidth(width);
  ForRows(height, [&](int row) {
    const uint8_t* s = Row(src, row, src_stride);
    uint8_t* d = Row(dst, row, dst_stride);
    if (vw > 0) RowVectorGray<E>(vw, s, d, cn, red_idx, blue_idx);
    // Finishes the columns after the last full block with the same integer formula. Pure red in
    // BT601 gives (4899 * 255 + 8192) >> 14 = 76.
    for (int i = vw; i < width; ++i) {
      const uint8_t* p = s + i * cn;
      d[i] = static_cast<uint8_t>((k.wr * p[red_idx] + k.wg * p[1] + k.wb * p[blue_idx] + 8192) >> 14);
    }
  });
}

}  // namespace

// Keys 1 and 3, the limited-range ones, fall to the default and give null, which callers must
// test.
PackedFun GetRGBtoGRAYFun(eYuvEnc enc, eColorRange range) {
  switch (cvt_detail::VariantIndex(enc, range)) {
    case 0: return &CvtRGBXtoGRAY<eYuvEnc::BT601>;
    case 2: return &CvtRGBXtoGRAY<eYuvEnc::BT709>;
    default: return nullptr;
  }
}

}  // namespace lumo
