// RGB-family pixels to I420, NV12 and packed YUV 4:4:4.
#include "cvt_common.h"
#include "cvt_converters.h"

namespace lumo {

namespace {

using namespace cvt_detail;

// Fixed-point factors in units of 1/16384: wr, wg and wb form luma, offset is added to it, and ku
// and kv scale B - Y and R - Y.
struct ToYuv {
  int wr, wg, wb, offset, ku, kv;
  bool limited;
};

// The full-range luma weights sum to 16384, so luma spans 0..255. The limited ones sum to 14071,
// which maps white to 219 and, with the offset, to 235.
template <eYuvEnc E, eColorRange R>
constexpr ToYuv kToYuv = E == eYuvEnc::BT601
                             ? (R == eColorRange::FULL ? ToYuv{4899, 9617, 1868, 0, 9246, 11686, false}
                                                       : ToYuv{4207, 8260, 1604, 16, 8122, 10265, true})
                             : (R == eColorRange::FULL ? ToYuv{3483, 11718, 1183, 0, 8829, 10404, false}
                                                       : ToYuv{2991, 10064, 1016, 16, 7756, 9139, true});

// The weights keep the result within 0..255, so callers narrow it to a byte without clamping.
template <eYuvEnc E, eColorRange R>
inline int Luma(int r, int g, int b) {
  constexpr ToYuv k = kToYuv<E, R>;
  return ((k.wr * r + k.wg * g + k.wb * b + 8192) >> 14) + k.offset;
}

// U and V of a pixel from its stored luma.
template <eYuvEnc E, eColorRange R>
inline void Chroma(int r, int b, int y, uint8_t* u, uint8_t* v) {
  constexpr ToYuv k = kToYuv<E, R>;
  // The color differences need full-range luma, so limited luma is first stretched back: 16
  // becomes 0 and 235 becomes 255. The clamp below matters for saturated colors: full-range BT601
  // blue has y = 29, and (226 * 9246 + 8192) >> 14 = 128, which plus 128 would wrap to 0 as a
  // byte; clamped to 127 it gives 255.
  const int yr = k.limited ? (((y - 16) * 19077 + 8192) >> 14) : y;
  *u = static_cast<uint8_t>(Clamp(((b - yr) * k.ku + 8192) >> 14, -128, 127) + 128);
  *v = static_cast<uint8_t>(Clamp(((r - yr) * k.kv + 8192) >> 14, -128, 127) + 128);
}

// 16 pixels at p: luma bytes, and in 32-bit lanes the U and V of every pixel.
template <eYuvEnc E, eColorRange R>
LUMO_SSE41 inline void Vector16(const uint8_t* p, int cn, int ridx, int bidx, __m128i* y_out, __m128i* u_out,
                                __m128i* v_out) {
  constexpr ToYuv k = kToYuv<E, R>;
  __m128i ch[3];
  Load16(p, cn, ch);
  __m128i r[4], g[4], b[4], y[4], u[4], v[4];
  Widen(ch[ridx], r);
  Widen(ch[1], g);
  Widen(ch[bidx], b);
  const __m128i wr = _mm_set1_epi32(k.wr), wg = _mm_set1_epi32(k.wg), wb = _mm_set1_epi32(k.wb);
  // The luma offset is folded into the rounding constant. As a multiple of 16384 it passes through
  // the shift unchanged, so the result equals that of Luma().
  const __m128i round = _mm_set1_epi32(8192 + k.offset * 16384);
  // 2105344 is 128 * 16384 + 8192, the chroma bias plus rounding. With the bias already inside,
  // the saturation to 0..255 in Narrow does the work of the scalar clamp to -128..127, and both
  // paths give the same bytes.
  const __m128i ku = _mm_set1_epi32(k.ku), kv = _mm_set1_epi32(k.kv), cround = _mm_set1_epi32(2105344);
  for (int q = 0; q < 4; ++q) {
    __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_mullo_epi32(r[q], wr), _mm_mullo_epi32(g[q], wg)),
                                _mm_add_epi32(_mm_mullo_epi32(b[q], wb), round));
    y[q] = _mm_srai_epi32(sum, 14);
    __m128i yr = y[q];
    if (k.limited)
      yr = _mm_srai_epi32(
          _mm_add_epi32(_mm_mullo_epi32(_mm_sub_epi32(y[q], _mm_set1_epi32(16)), _mm_set1_epi32(19077)),
                        _mm_set1_epi32(8192)),
          14);
    u[q] = _mm_srai_epi32(_mm_add_epi32(_mm_mullo_epi32(_mm_sub_epi32(b[q], yr), ku), cround), 14);
    v[q] = _mm_srai_epi32(_mm_add_epi32(_mm_mullo_epi32(_mm_sub_epi32(r[q], yr), kv), cround), 14);
  }
  *y_out = Narrow(y);
  *u_out = Narrow(u);
  *v_out = Narrow(v);
}

// Keeps bytes 0, 2, .. 14 in the low half; mask entries of -1 zero the upper half. Chroma is thus
// taken from the even columns, not averaged over neighbors.
LUMO_SSE41 inline __m128i EvenBytes(__m128i v) {
  return _mm_shuffle_epi8(v, _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1));
}

// Luma of one row; chroma of its even pixels into u/v (planar) or uv (interleaved) when asked.
template <eYuvEnc E, eColorRange R, bool kNV12>
LUMO_SSE41 void RowVector420(int vw, const uint8_t* s, int cn, int ridx, int bidx, uint8_t* y, uint8_t* u,
                             uint8_t* v, bool with_chroma) {
  for (int j = 0; j < vw; j += 16) {
    __m128i yy, uu, vv;
    Vector16<E, R>(s + j * cn, cn, ridx, bidx, &yy, &uu, &vv);
    Store(y + j, yy);
    // One chroma row serves two luma rows, so the second row of a pair stops after its luma.
    if (!with_chroma) continue;
    __m128i ue = EvenBytes(uu), ve = EvenBytes(vv);
    if (kNV12) {
      // Sixteen pixels give eight UV pairs, again 16 bytes, so the UV offset equals the pixel
      // offset j.
      Store(u + j, _mm_unpacklo_epi8(ue, ve));
    } else {
      // Only the low 8 bytes are valid samples; a 16-byte store would run past the end of the
      // plane row at its last block.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(u + j / 2), ue);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(v + j / 2), ve);
    }
  }
}

template <eYuvEnc E, eColorRange R, bool kNV12>
void RowScalar420(int from, int width, const uint8_t* s, int cn, int ridx, int bidx, uint8_t* y, uint8_t* u,
                  uint8_t* v, bool with_chroma) {
  // Works on pixel pairs: from and width must be even, or p1 and y[j + 1] would lie beyond the
  // row. ConvertRGBtoYUV420 rejects odd widths, and from is a multiple of 16.
  for (int j = from; j < width; j += 2) {
    const uint8_t* p0 = s + j * cn;
    const uint8_t* p1 = p0 + cn;
    const int y0 = Luma<E, R>(p0[ridx], p0[1], p0[bidx]);
    y[j] = static_cast<uint8_t>(y0);
    y[j + 1] = static_cast<uint8_t>(Luma<E, R>(p1[ridx], p1[1], p1[bidx]));
    if (!with_chroma) continue;
    if (kNV12)
      Chroma<E, R>(p0[ridx], p0[bidx], y0, u + j, u + j + 1);
    else
      Chroma<E, R>(p0[ridx], p0[bidx], y0, u + j / 2, v + j / 2);
  }
}

// Planar or interleaved 4:2:0; for NV12, u is the UV plane and v is unused.
template <eYuvEnc E, eColorRange R, bool kNV12>
void Convert420(int width, int height, const uint8_t* src, int src_stride, uint8_t* y, int y_stride, uint8_t* u,
                int u_stride, uint8_t* v, int v_stride, int cn, int blue_idx) {
  const int red_idx = blue_idx ^ 2;
  const int vw = cvt_internal::VectorWidth(width);
  // One task owns two luma rows and the one chroma row they share, so parallel tasks never write
  // the same row.
  ForRows((height + 1) / 2, [&](int i) {
    const int row = 2 * i;
    uint8_t* ur = Row(u, i, u_stride);
    uint8_t* vr = kNV12 ? nullptr : Row(v, i, v_stride);
    // The bound on row + k keeps an odd height from reading a row past the end; the last chroma
    // row then comes from a single luma row.
    for (int k = 0; k < 2 && row + k < height; ++k) {
      const uint8_t* s = Row(src, row + k, src_stride);
      uint8_t* yr = Row(y, row + k, y_stride);
      // The vector part fills columns 0 to vw - 1 and the scalar part the rest. Passing k == 0
      // takes chroma from the upper row of each pair only.
      if (vw > 0) RowVector420<E, R, kNV12>(vw, s, cn, red_idx, blue_idx, yr, ur, vr, k == 0);
      RowScalar420<E, R, kNV12>(vw, width, s, cn, red_idx, blue_idx, yr, ur, vr, k == 0);
    }
  });
}

template <eYuvEnc E, eColorRange R>
void CvtRGBXtoYUV420P(int width, int height, const uint8_t* src, int src_stride, uint8_t* y, int y_stride, uint8_t* u,
                      int u_stride, uint8_t* v, int v_stride, int cn, int blue_idx) {
  Convert420<E, R, false>(width, height, src, src_stride, y, y_stride, u, u_stride, v, v_stride, cn, blue_idx);
}

template <eYuvEnc E, eColorRange R>
void CvtRGBXtoNV12(int width, int height, const uint8_t* src, int src_stride, uint8_t* y, int y_stride, uint8_t* uv,
                   int uv_stride, int cn, int blue_idx) {
  // The UV plane travels in the u slot; the null v is never dereferenced, as Convert420 skips its
  // row pointer for NV12.
  Convert420<E, R, true>(width, height, src, src_stride, y, y_stride, uv, uv_stride, nullptr, 0, cn, blue_idx);
}

template <eYuvEnc E, eColorRange R>
LUMO_SSE41 void RowVector444(int vw, const uint8_t* s, int cn, int ridx, int bidx, uint8_t* d) {
  for (int j = 0; j < vw; j += 16) {
    __m128i yuv[3];
    Vector16<E, R>(s + j * cn, cn, ridx, bidx, &yuv[0], &yuv[1], &yuv[2]);
    // All 16 chroma samples are kept here, unlike in 4:2:0. The output has 3 bytes a pixel
    // whatever cn is, hence the offset 3 * j.
    Store16(d + 3 * j, 3, yuv);
  }
}

template <eYuvEnc E, eColorRange R>
void CvtRGBXtoYUV444(int width, int height, const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int cn,
                     int blue_idx) {
  const int red_idx = blue_idx ^ 2;
  const int vw = cvt_internal::VectorWidth(width);
  ForRows(height, [&](int row) {
    const uint8_t* s = Row(src, row, src_stride);
    uint8_t* d = Row(dst, row, dst_stride);
    if (vw > 0) RowVector444<E, R>(vw, s, cn, red_idx, blue_idx, d);
    for (int j = vw; j < width; ++j) {
      const uint8_t* p = s + j * cn;
      // The rounded luma goes on to Chroma, so U and V are derived from the stored byte, as in the
      // vector path.
      const int yv = Luma<E, R>(p[red_idx], p[1], p[blue_idx]);
      d[3 * j] = static_cast<uint8_t>(yv);
      Chroma<E, R>(p[red_idx], p[blue_idx], yv, d + 3 * j + 1, d + 3 * j + 2);
    }
  });
}

// Select takes a class template as its parameter, which a function template cannot be, so each
// converter is wrapped in a struct with a fun member.
template <eYuvEnc E, eColorRange R>
struct PickRgbToI420 {
  static constexpr RGBtoYUV420PFun fun = &CvtRGBXtoYUV420P<E, R>;
};
template <eYuvEnc E, eColorRange R>
struct PickRgbToNV12 {
  static constexpr RGBtoNV12Fun fun = &CvtRGBXtoNV12<E, R>;
};
template <eYuvEnc E, eColorRange R>
struct PickRgbTo444 {
  static constexpr PackedFun fun = &CvtRGBXtoYUV444<E, R>;
};

}  // namespace

// A matrix and range pair outside the four variants gives null, as in the two selectors below.
RGBtoYUV420PFun GetRGBtoYUV420Fun(eYuvEnc enc, eColorRange range) {
  return Select<RGBtoYUV420PFun, PickRgbToI420>(enc, range);
}
RGBtoNV12Fun GetRGBtoNV12Fun(eYuvEnc enc, eColorRange range) { return Select<RGBtoNV12Fun, PickRgbToNV12>(enc, range); }
PackedFun GetRGBtoYUV444Fun(eYuvEnc enc, eColorRange range) { return Select<PackedFun, PickRgbTo444>(enc, range); }

}  // namespace lumo
