// The processor road's AVX-512 kernel: the AVX2 kernel's arithmetic in its
// order on 16 output columns of both rows of a pair at a time. Built without fused multiply-adds
// (AVX-512F brings FMA, which would round once where the scalar kernel rounds
// twice): the kernels are to draw the same bytes.
#pragma GCC optimize("fp-contract=off")

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "cpu_stitch_road_kernel.h"

namespace wrex::frender::cpustitch {

bool Avx512Runs() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
}

namespace {

#define AVX512_TARGET target("avx2,avx512f,avx512bw,avx512vl,avx512dq")
#define AVX512_INLINE __attribute__((AVX512_TARGET, always_inline)) inline

// The mixed map rows of one output row, one channel after another, each of
// the map's width and 16 floats more (a load at any column stays inside).
enum Channel { kU0, kV0, kU1, kV1, kAlpha, kLeftGain, kRightGain = kLeftGain + 3, kChannels = kRightGain + 3 };

// The map rows mixed as the AVX2 kernel mixes them (a + (b - a) w per value).
__attribute__((AVX512_TARGET)) void MixChannels(const float* map, int w, int channels, int used, const Axis& y,
                                                float* out, size_t pitch) {
  const float* r0 = map + size_t(y.a) * w * channels;
  const float* r1 = map + size_t(y.b) * w * channels;
  int from = 0;
  if (channels == 1) {
    const __m512 wy = _mm512_set1_ps(y.w);
    for (; from + 16 <= w; from += 16) {
      const __m512 a = _mm512_loadu_ps(r0 + from), b = _mm512_loadu_ps(r1 + from);
      _mm512_storeu_ps(out + from, _mm512_add_ps(a, _mm512_mul_ps(_mm512_sub_ps(b, a), wy)));
    }
  } else if (channels == 4) {
    // 8 pixels at a time, turned into channel rows.
    const __m256 wy = _mm256_set1_ps(y.w);
    for (; from + 8 <= w; from += 8) {
      const float *a = r0 + 4 * from, *b = r1 + 4 * from;
      __m256 p[4];
      for (int k = 0; k < 4; ++k) {
        const __m256 va = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(a + 4 * k)),
                                               _mm_loadu_ps(a + 4 * k + 16), 1);
        const __m256 vb = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(b + 4 * k)),
                                               _mm_loadu_ps(b + 4 * k + 16), 1);
        p[k] = _mm256_add_ps(va, _mm256_mul_ps(_mm256_sub_ps(vb, va), wy));
      }
      const __m256 t0 = _mm256_unpacklo_ps(p[0], p[1]), t1 = _mm256_unpackhi_ps(p[0], p[1]);
      const __m256 t2 = _mm256_unpacklo_ps(p[2], p[3]), t3 = _mm256_unpackhi_ps(p[2], p[3]);
      const __m256 c[4] = {_mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)),
                           _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)),
                           _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)),
                           _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2))};
      for (int k = 0; k < used; ++k) _mm256_storeu_ps(out + k * pitch + from, c[k]);
    }
  }
  for (int c = 0; c < used; ++c, out += pitch) {
    for (int i = from; i < w; ++i) out[i] = r0[channels * i + c] + (r1[channels * i + c] - r0[channels * i + c]) * y.w;
    std::fill(out + w, out + pitch, 0.0f);
  }
}

// The column taps of 16 output columns. `near`: all within 16 map columns
// from `lo`, read by one load and two permutes instead of two gathers.
struct Columns {
  __m512i a, b, da, db;
  __m512 w;
  int lo;
  bool near;
};

AVX512_INLINE Columns ColumnsAt(const int32_t* a, const int32_t* b, const float* w, int x) {
  Columns c;
  c.a = _mm512_loadu_si512(a + x);
  c.b = _mm512_loadu_si512(b + x);
  c.w = _mm512_loadu_ps(w + x);
  c.lo = a[x];
  const __m512i lo = _mm512_set1_epi32(c.lo);
  c.da = _mm512_sub_epi32(c.a, lo);
  c.db = _mm512_sub_epi32(c.b, lo);
  c.near = _mm512_test_epi32_mask(_mm512_or_si512(c.da, c.db), _mm512_set1_epi32(~15)) == 0;
  return c;
}

AVX512_INLINE __m512 Column(const float* channel, const Columns& c) {
  __m512 va, vb;
  if (c.near) {
    const __m512 v = _mm512_loadu_ps(channel + c.lo);
    va = _mm512_permutexvar_ps(c.da, v);
    vb = _mm512_permutexvar_ps(c.db, v);
  } else {
    va = _mm512_i32gather_ps(c.a, channel, 4);
    vb = _mm512_i32gather_ps(c.b, channel, 4);
  }
  return _mm512_add_ps(va, _mm512_mul_ps(_mm512_sub_ps(vb, va), c.w));
}

// The AVX2 kernel's Linear: the texel pair (i, i + 1) and the second's weight in 1/256 steps.
AVX512_INLINE void Linear(__m512 c, int n, __m512i& i, __m512i& w) {
  __m512 q = _mm512_add_ps(_mm512_mul_ps(c, _mm512_set1_ps(float(n))), _mm512_set1_ps(0.5f));
  // max and min in the AVX2 kernel's operand order: a position that is not a number becomes 1.
  q = _mm512_min_ps(_mm512_max_ps(q, _mm512_set1_ps(1.0f)), _mm512_set1_ps(float(n) - 1.0f / 512.0f));
  const __m512i p = _mm512_cvttps_epi32(q);
  w = _mm512_cvttps_epi32(_mm512_add_ps(
      _mm512_mul_ps(_mm512_sub_ps(q, _mm512_cvtepi32_ps(p)), _mm512_set1_ps(256.0f)), _mm512_set1_ps(0.5f)));
  i = _mm512_sub_epi32(p, _mm512_set1_epi32(1));
}

AVX512_INLINE __m512i Weights16(__m512i w) {
  return _mm512_or_si512(_mm512_sub_epi32(_mm512_set1_epi32(256), w), _mm512_slli_epi32(w, 16));
}

AVX512_INLINE __m512i Spread(__m512i v, int first, int second) {
  const char f = char(first), s = char(second), z = char(0x80);
  const __m128i lane = _mm_setr_epi8(f, z, s, z, f + 4, z, s + 4, z, f + 8, z, s + 8, z, f + 12, z, s + 12, z);
  return _mm512_shuffle_epi8(v, _mm512_broadcast_i32x4(lane));
}

template <typename T>
AVX512_INLINE T At(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The texels at the byte offsets of each lane and a row below, loaded one by
// one: pairs of one-byte texels as 16-bit halves, or 4 bytes.
AVX512_INLINE __m256i Pairs16(const uint8_t* p, const int32_t* o) {
  return _mm256_setr_epi16(At<int16_t>(p + o[0]), At<int16_t>(p + o[1]), At<int16_t>(p + o[2]), At<int16_t>(p + o[3]),
                           At<int16_t>(p + o[4]), At<int16_t>(p + o[5]), At<int16_t>(p + o[6]), At<int16_t>(p + o[7]),
                           At<int16_t>(p + o[8]), At<int16_t>(p + o[9]), At<int16_t>(p + o[10]),
                           At<int16_t>(p + o[11]), At<int16_t>(p + o[12]), At<int16_t>(p + o[13]),
                           At<int16_t>(p + o[14]), At<int16_t>(p + o[15]));
}

// Lanes of 4 bytes at each offset, texels a and a + 1 as 16-bit halves.
AVX512_INLINE __m512i PairsOfQuads(__m512i quads) {
  const char z = char(0x80);
  return _mm512_shuffle_epi8(quads,
                             _mm512_broadcast_i32x4(_mm_setr_epi8(0, z, 1, z, 4, z, 5, z, 8, z, 9, z, 12, z, 13, z)));
}

// Byte offsets of texels `a` on rows `r` of a plane of `stride`.
AVX512_INLINE __m512i Offsets(__m512i r, __m512i a, int stride) {
  return _mm512_add_epi32(_mm512_mullo_epi32(r, _mm512_set1_epi32(stride)), a);
}

// `limit`: the largest offset whose 4 bytes a row below lie inside the plane;
// groups reaching past it (the last row's last pair) are loaded one by one.
AVX512_INLINE void PairsAt(const uint8_t* base, int stride, int limit, __m512i offsets, __m512i& top,
                           __m512i& bottom) {
  if (_mm512_cmpgt_epi32_mask(offsets, _mm512_set1_epi32(limit)) == 0) {
    top = PairsOfQuads(_mm512_i32gather_epi32(offsets, base, 1));
    bottom = PairsOfQuads(_mm512_i32gather_epi32(offsets, base + stride, 1));
    return;
  }
  alignas(64) int32_t o[16];
  _mm512_store_si512(o, offsets);
  top = _mm512_cvtepu8_epi16(Pairs16(base, o));
  bottom = _mm512_cvtepu8_epi16(Pairs16(base + stride, o));
}

// The 4 bytes of a texel pair of an interleaved plane end on its row.
AVX512_INLINE void QuadsAt(const uint8_t* base, int stride, __m512i offsets, __m512i& top, __m512i& bottom) {
  top = _mm512_i32gather_epi32(offsets, base, 1);
  bottom = _mm512_i32gather_epi32(offsets, base + stride, 1);
}

AVX512_INLINE __m512 Mix(__m512i top, __m512i bottom, __m512i w16, __m512i wy) {
  const __m512i t = _mm512_madd_epi16(top, w16), b = _mm512_madd_epi16(bottom, w16);
  const __m512i v = _mm512_add_epi32(_mm512_slli_epi32(t, 8), _mm512_mullo_epi32(_mm512_sub_epi32(b, t), wy));
  return _mm512_mul_ps(_mm512_cvtepi32_ps(v), _mm512_set1_ps(kTexelScale));
}

struct Source {
  const uint8_t *y, *u, *v;
  int yStride, uStride, vStride;
  int width, height, cw, ch;
  int yLimit, uLimit, vLimit;  // of PairsAt
  bool nv12;
  __m512 c[4][3], o;
};

struct Rgb16 {
  __m512 r, g, b;
};

AVX512_INLINE Rgb16 Lens(const Source& f, __m512 s, __m512 t, const float* gain, size_t pitch, const Columns& fx) {
  __m512i a, wx, r, wy;
  Linear(s, f.width, a, wx);
  Linear(t, f.height, r, wy);
  __m512i top, bottom;
  PairsAt(f.y, f.yStride, f.yLimit, Offsets(r, a, f.yStride), top, bottom);
  const __m512 y = Mix(top, bottom, Weights16(wx), wy);
  Linear(s, f.cw, a, wx);
  Linear(t, f.ch, r, wy);
  const __m512i w16 = Weights16(wx);
  __m512 u, v;
  if (f.nv12) {
    QuadsAt(f.u, f.uStride, Offsets(r, _mm512_slli_epi32(a, 1), f.uStride), top, bottom);
    u = Mix(Spread(top, 0, 2), Spread(bottom, 0, 2), w16, wy);
    v = Mix(Spread(top, 1, 3), Spread(bottom, 1, 3), w16, wy);
  } else {
    PairsAt(f.u, f.uStride, f.uLimit, Offsets(r, a, f.uStride), top, bottom);
    u = Mix(top, bottom, w16, wy);
    PairsAt(f.v, f.vStride, f.vLimit, Offsets(r, a, f.vStride), top, bottom);
    v = Mix(top, bottom, w16, wy);
  }
  u = _mm512_sub_ps(u, f.o);
  v = _mm512_sub_ps(v, f.o);
  __m512 rgb[3];
  for (int k = 0; k < 3; ++k) {
    __m512 c = _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(f.c[0][k], y), _mm512_mul_ps(f.c[1][k], u)),
                                           _mm512_mul_ps(f.c[2][k], v)),
                             f.c[3][k]);
    if (gain) {
      const __m512 one = _mm512_set1_ps(1.0f);
      c = _mm512_sub_ps(_mm512_mul_ps(_mm512_add_ps(c, one), Column(gain + k * pitch, fx)), one);
    }
    rgb[k] = _mm512_min_ps(_mm512_max_ps(c, _mm512_setzero_ps()), _mm512_set1_ps(1.0f));
  }
  return {rgb[0], rgb[1], rgb[2]};
}

AVX512_INLINE __m512 Blend(__m512 l, __m512 r, __m512 alpha, __mmask16 right) {
  return _mm512_mask_blend_ps(right, l, _mm512_add_ps(r, _mm512_mul_ps(_mm512_sub_ps(l, r), alpha)));
}

AVX512_INLINE __m512 Quantise(__m512 c) {
  return _mm512_cvtepi32_ps(
      _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(c, _mm512_set1_ps(255.0f)), _mm512_set1_ps(0.5f))));
}

// The scalar Byte of each lane (0..255 after the clamp).
AVX512_INLINE __m128i Bytes(__m512 x) {
  const __m512 c = _mm512_min_ps(_mm512_max_ps(x, _mm512_setzero_ps()), _mm512_set1_ps(255.0f));
  return _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(_mm512_add_ps(c, _mm512_set1_ps(0.5f))));
}

AVX512_INLINE __m512 Dot(const float m[3], __m512 r, __m512 g, __m512 b, float offset) {
  return _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(_mm512_set1_ps(m[0]), r),
                                                   _mm512_mul_ps(_mm512_set1_ps(m[1]), g)),
                                     _mm512_mul_ps(_mm512_set1_ps(m[2]), b)),
                       _mm512_set1_ps(offset));
}

AVX512_INLINE __m256 Dot8(const float m[3], __m256 r, __m256 g, __m256 b, float offset) {
  return _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(m[0]), r),
                                                   _mm256_mul_ps(_mm256_set1_ps(m[1]), g)),
                                     _mm256_mul_ps(_mm256_set1_ps(m[2]), b)),
                       _mm256_set1_ps(offset));
}

// The sums of lanes 2k and 2k + 1, times a quarter.
AVX512_INLINE __m256 PairMeans(__m512 s) {
  const __m512 even = _mm512_permutexvar_ps(_mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 0, 0, 0, 0, 0, 0, 0, 0), s);
  const __m512 odd = _mm512_permutexvar_ps(_mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 0, 0, 0, 0, 0, 0, 0, 0), s);
  return _mm256_mul_ps(_mm256_add_ps(_mm512_castps512_ps256(even), _mm512_castps512_ps256(odd)),
                       _mm256_set1_ps(0.25f));
}

AVX512_INLINE __m128i Bytes8(__m256 x) {
  const __m256 c = _mm256_min_ps(_mm256_max_ps(x, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
  return _mm256_cvtepi32_epi8(_mm256_cvttps_epi32(_mm256_add_ps(c, _mm256_set1_ps(0.5f))));
}

}  // namespace

__attribute__((AVX512_TARGET)) void DrawPairsAvx512(const CpuStitchGeometry& g, const CpuStitchTables& t,
                                                   const Frame& f, const MapsView& m, const Rgb2Yuv& out, int begin,
                                                   int end, AVFrame& dst) {
  const int mw = g.mapWidth;
  const size_t pitch = size_t(mw) + 16;
  std::vector<float> scratch(2 * kChannels * pitch);
  const bool fusion = m.leftFusion && m.rightFusion;
  Source src;
  src.y = f.y.data;
  src.yStride = f.y.stride;
  src.width = f.y.width;
  src.height = f.y.height;
  src.u = f.u.data;
  src.uStride = f.u.stride;
  src.cw = f.u.width;
  src.ch = f.u.height;
  src.nv12 = f.u.step == 2;
  src.v = f.v.data;
  src.vStride = f.v.stride;
  // Offsets past which 4 bytes a row below end beyond the plane's last texel.
  const auto limit = [](const Plane& q) { return (q.height - 2) * q.stride + q.width * q.step - 4; };
  src.yLimit = limit(f.y);
  src.uLimit = limit(f.u);
  src.vLimit = limit(f.v);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) src.c[i][k] = _mm512_set1_ps(f.matrix.c[i][k]);
  src.o = _mm512_set1_ps(f.matrix.o);

  const bool nv12 = dst.format == AV_PIX_FMT_NV12;
  const __m512 edge = _mm512_set1_ps(kEdge), farEdge = _mm512_set1_ps(1.0f - kEdge);
  for (int p = begin; p < end; ++p) {
    const int row = 2 * p;
    for (int j = 0; j < 2; ++j) {
      float* rows = scratch.data() + j * kChannels * pitch;
      MixChannels(m.uv, mw, 4, 4, t.mapY[row + j], rows + kU0 * pitch, pitch);
      MixChannels(m.alpha, mw, 1, 1, t.mapY[row + j], rows + kAlpha * pitch, pitch);
      if (fusion) {
        MixChannels(m.leftFusion, mw, 4, 3, t.fusionY[row + j], rows + kLeftGain * pitch, pitch);
        MixChannels(m.rightFusion, mw, 4, 3, t.fusionY[row + j], rows + kRightGain * pitch, pitch);
      }
    }
    uint8_t* luma[2] = {dst.data[0] + ptrdiff_t(row) * dst.linesize[0],
                        dst.data[0] + ptrdiff_t(row + 1) * dst.linesize[0]};
    uint8_t* cu = dst.data[1] + ptrdiff_t(row / 2) * dst.linesize[1];
    uint8_t* cv = nv12 ? nullptr : dst.data[2] + ptrdiff_t(row / 2) * dst.linesize[2];
    // The last group ends on the last column, over columns drawn already.
    for (int x0 = 0; x0 < g.width; x0 += 16) {
      const int x = std::min(x0, g.width - 16);
      const Columns mx = ColumnsAt(t.mapA.data(), t.mapB.data(), t.mapW.data(), x);
      const Columns fx = fusion ? ColumnsAt(t.fusionA.data(), t.fusionB.data(), t.fusionW.data(), x) : mx;
      __m512 sr = _mm512_setzero_ps(), sg = sr, sb = sr;
      const float* rows[2] = {scratch.data(), scratch.data() + kChannels * pitch};
      __m512 alpha[2];
      __mmask16 left[2], right[2];
      Rgb16 c[2];
      for (int j = 0; j < 2; ++j) {
        alpha[j] = Column(rows[j] + kAlpha * pitch, mx);
        left[j] = _mm512_cmp_ps_mask(alpha[j], edge, _CMP_GT_OQ);
        right[j] = _mm512_cmp_ps_mask(alpha[j], farEdge, _CMP_LT_OQ);
        c[j] = {_mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps()};
      }
      // Both rows' lens reads side by side: two independent chains in flight.
      if (left[0] | left[1]) {
        Rgb16 l[2];
        for (int j = 0; j < 2; ++j)
          l[j] = Lens(src, Column(rows[j] + kU0 * pitch, mx), Column(rows[j] + kV0 * pitch, mx),
                      fusion ? rows[j] + kLeftGain * pitch : nullptr, pitch, fx);
        for (int j = 0; j < 2; ++j)
          c[j] = {_mm512_maskz_mov_ps(left[j], l[j].r), _mm512_maskz_mov_ps(left[j], l[j].g),
                  _mm512_maskz_mov_ps(left[j], l[j].b)};
      }
      if (right[0] | right[1]) {
        Rgb16 r[2];
        for (int j = 0; j < 2; ++j)
          r[j] = Lens(src, Column(rows[j] + kU1 * pitch, mx), Column(rows[j] + kV1 * pitch, mx),
                      fusion ? rows[j] + kRightGain * pitch : nullptr, pitch, fx);
        for (int j = 0; j < 2; ++j)
          c[j] = {Blend(c[j].r, r[j].r, alpha[j], right[j]), Blend(c[j].g, r[j].g, alpha[j], right[j]),
                  Blend(c[j].b, r[j].b, alpha[j], right[j])};
      }
      for (int j = 0; j < 2; ++j) {
        const __m512 qr = Quantise(c[j].r), qg = Quantise(c[j].g), qb = Quantise(c[j].b);
        sr = _mm512_add_ps(sr, qr);
        sg = _mm512_add_ps(sg, qg);
        sb = _mm512_add_ps(sb, qb);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(luma[j] + x), Bytes(Dot(out.y, qr, qg, qb, out.yOffset)));
      }
      const __m256 mr = PairMeans(sr), mg = PairMeans(sg), mb = PairMeans(sb);
      const __m128i u = Bytes8(Dot8(out.u, mr, mg, mb, out.cOffset));
      const __m128i v = Bytes8(Dot8(out.v, mr, mg, mb, out.cOffset));
      if (nv12) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cu + x), _mm_unpacklo_epi8(u, v));
      } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cu + x / 2), u);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cv + x / 2), v);
      }
    }
  }
}

#undef AVX512_INLINE
#undef AVX512_TARGET

}  // namespace wrex::frender::cpustitch
