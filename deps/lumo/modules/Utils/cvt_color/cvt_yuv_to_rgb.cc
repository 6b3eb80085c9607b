// I420, NV12 and packed YUV 4:4:4 to RGB-family pixels.
#include "cvt_common.h"
#include "cvt_converters.h"

namespace lumo {

namespace {

using namespace cvt_detail;

// Factors in units of 1/16384 applied to V - 128 and U - 128: rv for red, gv and gu for green, bu
// for blue.
struct ToRgb {
  int rv, gv, gu, bu;
  bool limited;
};

// The green factors are stored negative, so that all terms are simply added. The limited sets are
// larger because they also stretch the narrower chroma range.
template <eYuvEnc E, eColorRange R>
constexpr ToRgb kToRgb = E == eYuvEnc::BT601
                             ? (R == eColorRange::FULL ? ToRgb{22970, -11700, -5638, 29032, false}
                                                       : ToRgb{26149, -13320, -6419, 33050, true})
                             : (R == eColorRange::FULL ? ToRgb{25802, -7670, -3069, 30402, false}
                                                       : ToRgb{29372, -8731, -3494, 34610, true});

// Chroma terms of one sample, rounding term included.
struct Terms {
  int r, g, b;
};

// Neutral chroma (128, 128) leaves only the rounding term 8192 in all three, so the pixel comes
// out gray. In 4:2:0 one result serves four pixels.
template <eYuvEnc E, eColorRange R>
inline Terms ChromaTerms(int u, int v) {
  constexpr ToRgb k = kToRgb<E, R>;
  const int du = u - 128, dv = v - 128;
  return {k.rv * dv + 8192, k.gv * dv + k.gu * du + 8192, k.bu * du + 8192};
}

template <eYuvEnc E, eColorRange R>
inline void Pixel(int y, const Terms& t, uint8_t* d, int cn, int ridx, int bidx) {
  // Limited luma at or below 16 counts as black, and 235 gives (219 * 19077 + 8192) >> 14 = 255.
  // Larger values overshoot, 255 reaching 278, so the sums below must be saturated.
  const int l = kToRgb<E, R>.limited ? 19077 * (y > 16 ? y - 16 : 0) : (y << 14);
  // With full-range BT601, y = 76 and v = 255, red is (76 * 16384 + 22970 * 127 + 8192) >> 14 =
  // 254.
  d[ridx] = Sat8((l + t.r) >> 14);
  d[1] = Sat8((l + t.g) >> 14);
  d[bidx] = Sat8((l + t.b) >> 14);
  if (cn == 4) d[3] = 255;
}

// Luma lanes of four pixels: limited range subtracts 16 (saturating) and scales.
template <eYuvEnc E, eColorRange R>
LUMO_SSE41 inline void LumaLanes(__m128i ybytes, __m128i l[4]) {
  if (kToRgb<E, R>.limited) {
    // The saturating byte subtraction turns luma below 16 into 0, matching the scalar test y > 16;
    // a plain subtraction would wrap to large values.
    Widen(_mm_subs_epu8(ybytes, _mm_set1_epi8(16)), l);
    for (int q = 0; q < 4; ++q) l[q] = _mm_mullo_epi32(l[q], _mm_set1_epi32(19077));
  } else {
    Widen(ybytes, l);
    for (int q = 0; q < 4; ++q) l[q] = _mm_slli_epi32(l[q], 14);
  }
}

// Chroma terms of four samples in 32-bit lanes.
template <eYuvEnc E, eColorRange R>
LUMO_SSE41 inline void TermLanes(__m128i u, __m128i v, __m128i* tr, __m128i* tg, __m128i* tb) {
  constexpr ToRgb k = kToRgb<E, R>;
  const __m128i c128 = _mm_set1_epi32(128), round = _mm_set1_epi32(8192);
  // The samples arrive already widened to 32 bits, because the differences are signed and their
  // products exceed 16 bits.
  const __m128i du = _mm_sub_epi32(u, c128), dv = _mm_sub_epi32(v, c128);
  *tr = _mm_add_epi32(_mm_mullo_epi32(dv, _mm_set1_epi32(k.rv)), round);
  *tg = _mm_add_epi32(_mm_add_epi32(_mm_mullo_epi32(dv, _mm_set1_epi32(k.gv)), _mm_mullo_epi32(du, _mm_set1_epi32(k.gu))),
                      round);
  *tb = _mm_add_epi32(_mm_mullo_epi32(du, _mm_set1_epi32(k.bu)), round);
}

// 16 pixels from luma lanes and per-pixel chroma term lanes.
LUMO_SSE41 inline void Store16Rgb(uint8_t* d, int cn, int ridx, int bidx, const __m128i l[4], const __m128i tr[4],
                                  const __m128i tg[4], const __m128i tb[4]) {
  __m128i r[4], g[4], b[4];
  // Across the four variants the shifted sums stay within about -270..547. This meets the 16-bit
  // requirement of Narrow, which then saturates them to bytes as Sat8 does.
  for (int q = 0; q < 4; ++q) {
    r[q] = _mm_srai_epi32(_mm_add_epi32(l[q], tr[q]), 14);
    g[q] = _mm_srai_epi32(_mm_add_epi32(l[q], tg[q]), 14);
    b[q] = _mm_srai_epi32(_mm_add_epi32(l[q], tb[q]), 14);
  }
  __m128i ch[3];
  ch[ridx] = Narrow(r);
  ch[1] = Narrow(g);
  ch[bidx] = Narrow(b);
  Store16(d, cn, ch);
}

// Blocks of 32 columns of a row pair; 16 chroma samples per block.
template <eYuvEnc E, eColorRange R, bool kNV12>
LUMO_SSE41 void PairVector420(int vw, const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                              uint8_t* d0, uint8_t* d1, int cn, int ridx, int bidx) {
  // A block needs 32 columns, while vw is only a multiple of 16. With vw = 48 this loop covers
  // columns 0 to 31 and leaves the other 16 to the caller.
  for (int c = 0; c + 32 <= vw; c += 32) {
    __m128i ub, vb;
    if (kNV12) {
      const __m128i even = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1);
      const __m128i odd = _mm_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, -1, -1, -1, -1, -1, -1, -1, -1);
      // The 32 interleaved bytes at offset c hold the 16 UV pairs for these 32 columns; even bytes
      // are U and odd bytes V.
      __m128i a = Load(u + c), b = Load(u + c + 16);
      ub = _mm_unpacklo_epi64(_mm_shuffle_epi8(a, even), _mm_shuffle_epi8(b, even));
      vb = _mm_unpacklo_epi64(_mm_shuffle_epi8(a, odd), _mm_shuffle_epi8(b, odd));
    } else {
      // In the planar layout 32 columns need 16 bytes from each plane, starting at half the column
      // offset.
      ub = Load(u + c / 2);
      vb = Load(v + c / 2);
    }
    __m128i uw[4], vw4[4], tr[4], tg[4], tb[4];
    Widen(ub, uw);
    Widen(vb, vw4);
    // The terms are computed once for each block and reused for both rows of the pair.
    for (int q = 0; q < 4; ++q) TermLanes<E, R>(uw[q], vw4[q], &tr[q], &tg[q], &tb[q]);
    // Pixel group g (4 pixels) uses samples 2g and 2g + 1: lane pairs of term vector g / 2.
    __m128i pr[8], pg[8], pb[8];
    // Unpacking a vector with itself doubles each lane, giving two neighboring pixels the same
    // sample. For g = 5, q is 2 and the high lanes hold samples 10 and 11, which cover pixels 20
    // to 23.
    for (int g = 0; g < 8; ++g) {
      const int q = g / 2;
      if (g % 2 == 0) {
        pr[g] = _mm_unpacklo_epi32(tr[q], tr[q]);
        pg[g] = _mm_unpacklo_epi32(tg[q], tg[q]);
        pb[g] = _mm_unpacklo_epi32(tb[q], tb[q]);
      } else {
        pr[g] = _mm_unpackhi_epi32(tr[q], tr[q]);
        pg[g] = _mm_unpackhi_epi32(tg[q], tg[q]);
        pb[g] = _mm_unpackhi_epi32(tb[q], tb[q]);
      }
    }
    const uint8_t* ys[2] = {y0, y1};
    uint8_t* ds[2] = {d0, d1};
    // k picks the row and h the 16-pixel half; the second half starts at term group 4.
    for (int k = 0; k < 2; ++k)
      for (int h = 0; h < 2; ++h) {
        __m128i l[4];
        LumaLanes<E, R>(Load(ys[k] + c + 16 * h), l);
        Store16Rgb(ds[k] + (c + 16 * h) * cn, cn, ridx, bidx, l, pr + 4 * h, pg + 4 * h, pb + 4 * h);
      }
  }
}

template <eYuvEnc E, eColorRange R, bool kNV12>
void Convert420(int width, int height, const uint8_t* y, int y_stride, const uint8_t* u, int u_stride,
                const uint8_t* v, int v_stride, uint8_t* dst, int dst_stride, int cn, int blue_idx) {
  const int red_idx = blue_idx ^ 2;
  const int vw = cvt_internal::VectorWidth(width);
  // Each task reads and writes both rows of its pair without a bound check, so height must be
  // even. ConvertYUV420toRGB ensures this through its test for a multiple of 3 rows.
  ForRows((height + 1) / 2, [&](int i) {
    const int row = 2 * i;
    const uint8_t* y0 = Row(y, row, y_stride);
    const uint8_t* y1 = Row(y, row + 1, y_stride);
    const uint8_t* ur = Row(u, i, u_stride);
    const uint8_t* vr = kNV12 ? nullptr : Row(v, i, v_stride);
    uint8_t* d0 = Row(dst, row, dst_stride);
    uint8_t* d1 = Row(dst, row + 1, dst_stride);
    if (vw > 0) PairVector420<E, R, kNV12>(vw, y0, y1, ur, vr, d0, d1, cn, red_idx, blue_idx);
    // The start must match the 32-column blocks of PairVector420: for width 50, vw is 48 and this
    // loop runs from 32 to 49. Starting at vw would leave columns 32 to 47 unwritten.
    for (int c = vw & ~31; c < width; c += 2) {
      // c is always even, so in NV12 ur[c] is U and ur[c + 1] is V of the same pair. The width
      // must be even too, as column c + 1 is read and written.
      const Terms t = kNV12 ? ChromaTerms<E, R>(ur[c], ur[c + 1]) : ChromaTerms<E, R>(ur[c / 2], vr[c / 2]);
      Pixel<E, R>(y0[c], t, d0 + c * cn, cn, red_idx, blue_idx);
      Pixel<E, R>(y0[c + 1], t, d0 + (c + 1) * cn, cn, red_idx, blue_idx);
      Pixel<E, R>(y1[c], t, d1 + c * cn, cn, red_idx, blue_idx);
      Pixel<E, R>(y1[c + 1], t, d1 + (c + 1) * cn, cn, red_idx, blue_idx);
    }
  });
}

template <eYuvEnc E, eColorRange R>
void CvtYUV420PtoRGBX(int width, int height, const uint8_t* y, int y_stride, const uint8_t* u, int u_stride,
                      const uint8_t* v, int v_stride, uint8_t* dst, int dst_stride, int cn, int blue_idx) {
  Convert420<E, R, false>(width, height, y, y_stride, u, u_stride, v, v_stride, dst, dst_stride, cn, blue_idx);
}

template <eYuvEnc E, eColorRange R>
void CvtNV12toRGBX(int width, int height, const uint8_t* y, int y_stride, const uint8_t* uv, int uv_stride,
                   uint8_t* dst, int dst_stride, int cn, int blue_idx) {
  // The null v is never read: with kNV12 set, both the row pointer and the sample loads skip it.
  Convert420<E, R, true>(width, height, y, y_stride, uv, uv_stride, nullptr, 0, dst, dst_stride, cn, blue_idx);
}

template <eYuvEnc E, eColorRange R>
LUMO_SSE41 void RowVector444(int vw, const uint8_t* s, uint8_t* d, int cn, int ridx, int bidx) {
  for (int j = 0; j < vw; j += 16) {
    __m128i yuv[3];
    Load16(s + 3 * j, 3, yuv);
    __m128i l[4], uw[4], vw4[4], tr[4], tg[4], tb[4];
    LumaLanes<E, R>(yuv[0], l);
    Widen(yuv[1], uw);
    Widen(yuv[2], vw4);
    for (int q = 0; q < 4; ++q) TermLanes<E, R>(uw[q], vw4[q], &tr[q], &tg[q], &tb[q]);
    // Every pixel has its own chroma here, so the term lanes line up with the luma lanes and need
    // no doubling.
    Store16Rgb(d + j * cn, cn, ridx, bidx, l, tr, tg, tb);
  }
}

template <eYuvEnc E, eColorRange R>
void CvtYUV444toRGBX(int width, int height, const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int cn,
                     int blue_idx) {
  const int red_idx = blue_idx ^ 2;
  const int vw = cvt_internal::VectorWidth(width);
  ForRows(height, [&](int row) {
    const uint8_t* s = Row(src, row, src_stride);
    uint8_t* d = Row(dst, row, dst_stride);
    if (vw > 0) RowVector444<E, R>(vw, s, d, cn, red_idx, blue_idx);
    for (int j = vw; j < width; ++j) {
      // Source pixels are 3 bytes wide regardless of cn, which is the step of the destination
      // only.
      const uint8_t* p = s + 3 * j;
      Pixel<E, R>(p[0], ChromaTerms<E, R>(p[1], p[2]), d + j * cn, cn, red_idx, blue_idx);
    }
  });
}

// Wraps a converter in a class template, the form that Select accepts.
template <eYuvEnc E, eColorRange R>
struct PickI420ToRgb {
  static constexpr YUV420PtoRGBFun fun = &CvtYUV420PtoRGBX<E, R>;
};
template <eYuvEnc E, eColorRange R>
struct PickNV12ToRgb {
  static constexpr NV12toRGBFun fun = &CvtNV12toRGBX<E, R>;
};
template <eYuvEnc E, eColorRange R>
struct Pick444ToRgb {
  static constexpr PackedFun fun = &CvtYUV444toRGBX<E, R>;
};

}  // namespace

// Gives null for a pair outside the four variants; callers must test before calling.
YUV420PtoRGBFun GetYUV420toRGBFun(eYuvEnc enc, eColorRange range) {
  return Select<YUV420PtoRGBFun, PickI420ToRgb>(enc, range);
}
NV12toRGBFun GetNV12toRGBFun(eYuvEnc enc, eColorRange range) { return Select<NV12toRGBFun, PickNV12ToRgb>(enc, range); }
PackedFun GetYUV444toRGBFun(eYuvEnc enc, eColorRange range) { return Select<PackedFun, Pick444ToRgb>(enc, range); }

}  // namespace lumo
