// The processor road's AVX2 kernel: 8 output columns at a time through the
// scalar kernel's arithmetic in its order. Built for AVX2 without FMA: a fused
// multiply-add rounds once where the scalar kernel rounds twice, and the two
// kernels are to draw the same bytes.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cpu_stitch_road_kernel.h"

namespace wrex::frender::cpustitch {

bool Avx2Runs() { return __builtin_cpu_supports("avx2"); }

namespace {

#define AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// The mixed map rows of one output row, one channel after another, each of
// the map's width and 8 floats more (a load at any column stays inside).
enum Channel { kU0, kV0, kU1, kV1, kAlpha, kLeftGain, kRightGain = kLeftGain + 3, kChannels = kRightGain + 3 };

// Pixels k and k + 4 of 4-channel rows r0 and r1 mixed by w, as the two halves.
AVX2_INLINE __m256 MixPixels(const float* r0, const float* r1, int k, __m256 w) {
  const __m256 a = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(r0 + 4 * k)),
                                        _mm_loadu_ps(r0 + 4 * k + 16), 1);
  const __m256 b = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(r1 + 4 * k)),
                                        _mm_loadu_ps(r1 + 4 * k + 16), 1);
  return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), w));
}

__attribute__((target("avx2"))) void MixChannels(const float* map, int w, int channels, int used, const Axis& y,
                                                 float* out, size_t pitch) {
  const float* r0 = map + size_t(y.a) * w * channels;
  const float* r1 = map + size_t(y.b) * w * channels;
  int from = 0;
  if (channels == 4) {
    // 8 pixels at a time, the same arithmetic per value, turned into channel rows.
    const __m256 wy = _mm256_set1_ps(y.w);
    for (; from + 8 <= w; from += 8) {
      const float *a = r0 + 4 * from, *b = r1 + 4 * from;
      const __m256 p0 = MixPixels(a, b, 0, wy), p1 = MixPixels(a, b, 1, wy);
      const __m256 p2 = MixPixels(a, b, 2, wy), p3 = MixPixels(a, b, 3, wy);
      const __m256 t0 = _mm256_unpacklo_ps(p0, p1), t1 = _mm256_unpackhi_ps(p0, p1);
      const __m256 t2 = _mm256_unpacklo_ps(p2, p3), t3 = _mm256_unpackhi_ps(p2, p3);
      const __m256 c[4] = {_mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)),
                           _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)),
                           _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)),
                           _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2))};
      for (int k = 0; k < used; ++k) _mm256_storeu_ps(out + k * pitch + from, c[k]);
    }
  } else if (channels == 1) {
    const __m256 wy = _mm256_set1_ps(y.w);
    for (; from + 8 <= w; from += 8) {
      const __m256 a = _mm256_loadu_ps(r0 + from), b = _mm256_loadu_ps(r1 + from);
      _mm256_storeu_ps(out + from, _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), wy)));
    }
  }
  for (int c = 0; c < used; ++c, out += pitch) {
    for (int i = from; i < w; ++i) out[i] = r0[channels * i + c] + (r1[channels * i + c] - r0[channels * i + c]) * y.w;
    std::fill(out + w, out + pitch, 0.0f);
  }
}

// The column taps of 8 output columns. `near`: all within 8 map columns
// from `lo`, read by one load and two permutes instead of two gathers;
// `pair`: each column's taps the map columns lo and lo + 1 or lo + 1 and
// lo + 2 (`second` set), as where a map column spans more output columns
// than a group: read by three broadcasts and two blends.
struct Columns {
  __m256i a, b, da, db;
  __m256 w, second;
  int lo;
  bool near, pair;
};

AVX2_INLINE Columns ColumnsAt(const int32_t* a, const int32_t* b, const float* w, int x) {
  Columns c;
  c.a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
  c.b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
  c.w = _mm256_loadu_ps(w + x);
  c.lo = a[x];
  const __m256i lo = _mm256_set1_epi32(c.lo);
  c.da = _mm256_sub_epi32(c.a, lo);
  c.db = _mm256_sub_epi32(c.b, lo);
  c.near = _mm256_testz_si256(_mm256_or_si256(c.da, c.db), _mm256_set1_epi32(~7));
  // da 0 or 1 and db = da + 1.
  c.pair = _mm256_testz_si256(c.da, _mm256_set1_epi32(~1)) &&
           _mm256_testc_si256(_mm256_cmpeq_epi32(c.db, _mm256_add_epi32(c.da, _mm256_set1_epi32(1))),
                              _mm256_set1_epi32(-1));
  c.second = _mm256_castsi256_ps(_mm256_cmpeq_epi32(c.da, _mm256_set1_epi32(1)));
  return c;
}

// How the columns of a draw read a channel: `near` and `pair` as constants of the caller's.
enum Reach { kFar, kNear, kPair };

template <Reach R>
AVX2_INLINE __m256 Column(const float* channel, const Columns& c) {
  __m256 va, vb;
  if (R == kPair) {
    const __m256 v1 = _mm256_broadcast_ss(channel + c.lo + 1);
    va = _mm256_blendv_ps(_mm256_broadcast_ss(channel + c.lo), v1, c.second);
    vb = _mm256_blendv_ps(v1, _mm256_broadcast_ss(channel + c.lo + 2), c.second);
  } else if (R == kNear) {
    const __m256 v = _mm256_loadu_ps(channel + c.lo);
    va = _mm256_permutevar8x32_ps(v, c.da);
    vb = _mm256_permutevar8x32_ps(v, c.db);
  } else {
    va = _mm256_i32gather_ps(channel, c.a, 4);
    vb = _mm256_i32gather_ps(channel, c.b, 4);
  }
  return _mm256_add_ps(va, _mm256_mul_ps(_mm256_sub_ps(vb, va), c.w));
}

// LinearTaps along one axis of n texels (2 <= n <= 16384) as the texel pair
// (i, i + 1), 0 <= i <= n - 2, and the second's weight in 1/256 steps. The
// position is held to [1, n - 1/512] (exact in floats): below 1 both texels
// are the first, which the pair (0, 1) with weight 0 gives; from n - 1/512 up
// the weight of (n - 2, n - 1) rounds to 256 as both texels being the last
// gives; in between the scalar kernel's taps and weight. Positions that are
// not numbers take the first texel as there.
//
// Reckoned in 1/512 texels, which scales each rounding by a power of two and
// so changes none: 512 q = c (512 n) + 256 held to [512, 512 n - 1], truncated
// to x below 2^23; then i + 1 = x / 512, and the weight, 256 f + 1/2 truncated
// for the fraction f = (x mod 512) / 512 (exact in floats), (x mod 512 + 1) / 2.
AVX2_INLINE void Linear(__m256 c, int n, __m256i& i, __m256i& w) {
  __m256 q = _mm256_add_ps(_mm256_mul_ps(c, _mm256_set1_ps(512.0f * float(n))), _mm256_set1_ps(256.0f));
  q = _mm256_min_ps(_mm256_max_ps(q, _mm256_set1_ps(512.0f)), _mm256_set1_ps(512.0f * float(n) - 1.0f));
  const __m256i x = _mm256_cvttps_epi32(q);
  w = _mm256_srli_epi32(_mm256_add_epi32(_mm256_and_si256(x, _mm256_set1_epi32(511)), _mm256_set1_epi32(1)), 1);
  i = _mm256_sub_epi32(_mm256_srli_epi32(x, 9), _mm256_set1_epi32(1));
}

// The weights of a pair as 16-bit (256 - w, w).
AVX2_INLINE __m256i Weights16(__m256i w) {
  return _mm256_or_si256(_mm256_sub_epi32(_mm256_set1_epi32(256), w), _mm256_slli_epi32(w, 16));
}

// Bytes `first` and `second` of each 32-bit lane into its 16-bit halves.
AVX2_INLINE __m256i Spread(__m256i v, int first, int second) {
  const char f = char(first), s = char(second), z = char(0x80);
  return _mm256_shuffle_epi8(v, _mm256_setr_epi8(f, z, s, z, f + 4, z, s + 4, z, f + 8, z, s + 8, z, f + 12, z,
                                                 s + 12, z, f, z, s, z, f + 4, z, s + 4, z, f + 8, z, s + 8, z,
                                                 f + 12, z, s + 12, z));
}

// The texels at the byte offsets of each lane and a row below, loaded one by
// one (faster here than by gathers): pairs of one-byte texels as 16-bit
// halves, or 4 bytes.
template <typename T>
AVX2_INLINE T At(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

AVX2_INLINE void PairsAt(const uint8_t* base, int stride, __m256i offsets, __m256i& top, __m256i& bottom) {
  alignas(32) int32_t o[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(o), offsets);
  const uint8_t* b = base + stride;
  top = _mm256_cvtepu8_epi16(_mm_setr_epi16(At<int16_t>(base + o[0]), At<int16_t>(base + o[1]),
                                            At<int16_t>(base + o[2]), At<int16_t>(base + o[3]),
                                            At<int16_t>(base + o[4]), At<int16_t>(base + o[5]),
                                            At<int16_t>(base + o[6]), At<int16_t>(base + o[7])));
  bottom = _mm256_cvtepu8_epi16(_mm_setr_epi16(At<int16_t>(b + o[0]), At<int16_t>(b + o[1]), At<int16_t>(b + o[2]),
                                               At<int16_t>(b + o[3]), At<int16_t>(b + o[4]), At<int16_t>(b + o[5]),
                                               At<int16_t>(b + o[6]), At<int16_t>(b + o[7])));
}

AVX2_INLINE void QuadsAt(const uint8_t* base, int stride, __m256i offsets, __m256i& top, __m256i& bottom) {
  alignas(32) int32_t o[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(o), offsets);
  const uint8_t* b = base + stride;
  top = _mm256_setr_epi32(At<int32_t>(base + o[0]), At<int32_t>(base + o[1]), At<int32_t>(base + o[2]),
                          At<int32_t>(base + o[3]), At<int32_t>(base + o[4]), At<int32_t>(base + o[5]),
                          At<int32_t>(base + o[6]), At<int32_t>(base + o[7]));
  bottom = _mm256_setr_epi32(At<int32_t>(b + o[0]), At<int32_t>(b + o[1]), At<int32_t>(b + o[2]), At<int32_t>(b + o[3]),
                             At<int32_t>(b + o[4]), At<int32_t>(b + o[5]), At<int32_t>(b + o[6]), At<int32_t>(b + o[7]));
}

// The window of 8 texel pairs (or NV12 quads) of one group: 16 bytes of 3
// rows from `row` down, at byte `at` of a plane of `stride`; the lanes' first
// texels at byte `pick` of it and on row `row` or the one below (`lower`).
struct Window {
  int row, column;
  ptrdiff_t at;
  __m256i pick, lower;
};

// True when the pairs at texels (a, r) of a plane `width` bytes wide and
// `height` rows high (at least 16 and 3) lie in one window: a group within a
// few texels of its first, as most are. `bytes`: 1 for a pair, 2 for an NV12
// quad. The window's rows stay inside the plane.
AVX2_INLINE bool WindowOf(__m256i a, __m256i r, int width, int height, int stride, int bytes, Window& w) {
  const int a0 = _mm256_cvtsi256_si32(a) * bytes;
  const int r0 = _mm256_cvtsi256_si32(r), r7 = _mm256_extract_epi32(r, 7);
  w.column = std::clamp(a0 - 7, 0, width - 16);
  w.row = std::min(std::min(r0, r7), height - 3);
  const __m256i d = _mm256_sub_epi32(bytes == 1 ? a : _mm256_slli_epi32(a, 1), _mm256_set1_epi32(w.column));
  const __m256i dr = _mm256_sub_epi32(r, _mm256_set1_epi32(w.row));
  // Inside: d and the last byte d + 2 bytes - 1 in 0..15, dr 0 or 1.
  const __m256i columns = _mm256_or_si256(d, _mm256_add_epi32(d, _mm256_set1_epi32(2 * bytes - 1)));
  if (!_mm256_testz_si256(columns, _mm256_set1_epi32(~15)) || !_mm256_testz_si256(dr, _mm256_set1_epi32(~1)))
    return false;
  w.at = ptrdiff_t(w.row) * stride + w.column;
  w.lower = _mm256_cmpeq_epi32(dr, _mm256_set1_epi32(1));
  // A pair: bytes d and d + 1 into the lane's 16-bit halves; a quad: bytes d to d + 3.
  w.pick = bytes == 1
               ? _mm256_add_epi32(_mm256_add_epi32(d, _mm256_slli_epi32(d, 16)), _mm256_set1_epi32(int(0x80018000)))
               : _mm256_add_epi32(_mm256_mullo_epi32(d, _mm256_set1_epi32(0x01010101)), _mm256_set1_epi32(0x03020100));
  return true;
}

// PairsAt or QuadsAt of a group in its window, `at` the window's first byte.
// The rows the group's pixels read a row pair or two later, above or below
// as the lens turns, are asked for into the cache meanwhile (prefetches do not
// fault; the addresses are reckoned as integers).
AVX2_INLINE void WindowAt(const uint8_t* at, int stride, const Window& w, __m256i& top, __m256i& bottom) {
  _mm_prefetch(reinterpret_cast<const char*>(uintptr_t(at) + 4 * uintptr_t(stride)), _MM_HINT_T1);
  _mm_prefetch(reinterpret_cast<const char*>(uintptr_t(at) - 2 * uintptr_t(stride)), _MM_HINT_T1);
  const __m256i r0 = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
  const __m256i r1 = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + stride)));
  const __m256i r2 = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2 * stride)));
  const __m256i s0 = _mm256_shuffle_epi8(r0, w.pick), s1 = _mm256_shuffle_epi8(r1, w.pick);
  top = _mm256_blendv_epi8(s0, s1, w.lower);
  bottom = _mm256_blendv_epi8(s1, _mm256_shuffle_epi8(r2, w.pick), w.lower);
}

// The scalar Read: top and bottom rows by their weights, in 0..1.
AVX2_INLINE __m256 Mix(__m256i top, __m256i bottom, __m256i w16, __m256i wy) {
  const __m256i t = _mm256_madd_epi16(top, w16), b = _mm256_madd_epi16(bottom, w16);
  const __m256i v = _mm256_add_epi32(_mm256_slli_epi32(t, 8), _mm256_mullo_epi32(_mm256_sub_epi32(b, t), wy));
  return _mm256_mul_ps(_mm256_cvtepi32_ps(v), _mm256_set1_ps(kTexelScale));
}

// The source frame's planes and colour matrix.
struct Source {
  const uint8_t *y, *u, *v;
  int yStride, uStride, vStride;
  int width, height, cw, ch;
  bool nv12;
  // Planes read through windows: 16 bytes a row and 3 rows or more.
  bool yWindows, cWindows;
  __m256 c[4][3], o;
};

struct Rgb8 {
  __m256 r, g, b;
};

// The luma of 8 pixels at texel pairs (a, r) and their weights.
AVX2_INLINE __m256 Luma(const Source& f, __m256i a, __m256i r, __m256i wx, __m256i wy) {
  __m256i top, bottom;
  Window win;
  if (f.yWindows && WindowOf(a, r, f.width, f.height, f.yStride, 1, win))
    WindowAt(f.y + win.at, f.yStride, win, top, bottom);
  else
    PairsAt(f.y, f.yStride, _mm256_add_epi32(_mm256_mullo_epi32(r, _mm256_set1_epi32(f.yStride)), a), top, bottom);
  return Mix(top, bottom, Weights16(wx), wy);
}

// The chroma of 8 pixels at texel pairs (a, r) of the chroma planes and their weights.
AVX2_INLINE void Chroma(const Source& f, __m256i a, __m256i r, __m256i wx, __m256i wy, __m256& u, __m256& v) {
  const __m256i w16 = Weights16(wx);
  __m256i top, bottom;
  Window win;
  if (f.nv12) {
    // U, V of both texels in one 4-byte fetch.
    if (f.cWindows && WindowOf(a, r, 2 * f.cw, f.ch, f.uStride, 2, win))
      WindowAt(f.u + win.at, f.uStride, win, top, bottom);
    else
      QuadsAt(f.u, f.uStride,
              _mm256_add_epi32(_mm256_mullo_epi32(r, _mm256_set1_epi32(f.uStride)), _mm256_slli_epi32(a, 1)), top,
              bottom);
    u = Mix(Spread(top, 0, 2), Spread(bottom, 0, 2), w16, wy);
    v = Mix(Spread(top, 1, 3), Spread(bottom, 1, 3), w16, wy);
  } else if (f.cWindows && WindowOf(a, r, f.cw, f.ch, f.uStride, 1, win)) {
    WindowAt(f.u + win.at, f.uStride, win, top, bottom);
    u = Mix(top, bottom, w16, wy);
    const ptrdiff_t at = f.vStride == f.uStride ? win.at : ptrdiff_t(win.row) * f.vStride + win.column;
    WindowAt(f.v + at, f.vStride, win, top, bottom);
    v = Mix(top, bottom, w16, wy);
  } else {
    PairsAt(f.u, f.uStride, _mm256_add_epi32(_mm256_mullo_epi32(r, _mm256_set1_epi32(f.uStride)), a), top, bottom);
    u = Mix(top, bottom, w16, wy);
    PairsAt(f.v, f.vStride, _mm256_add_epi32(_mm256_mullo_epi32(r, _mm256_set1_epi32(f.vStride)), a), top, bottom);
    v = Mix(top, bottom, w16, wy);
  }
}

// The matrix, the fusion gains (`gain` the first of three channels of mixed
// gains, read with `Fusion`) and the target's clamp.
template <bool Fusion, Reach R>
AVX2_INLINE Rgb8 Colour(const Source& f, __m256 y, __m256 u, __m256 v, const float* gain, size_t pitch,
                        const Columns& fx) {
  u = _mm256_sub_ps(u, f.o);
  v = _mm256_sub_ps(v, f.o);
  __m256 rgb[3];
#pragma GCC unroll 3
  for (int k = 0; k < 3; ++k) {
    __m256 c = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(f.c[0][k], y), _mm256_mul_ps(f.c[1][k], u)),
                                           _mm256_mul_ps(f.c[2][k], v)),
                             f.c[3][k]);
    if (Fusion) {
      const __m256 one = _mm256_set1_ps(1.0f);
      c = _mm256_sub_ps(_mm256_mul_ps(_mm256_add_ps(c, one), Column<R>(gain + k * pitch, fx)), one);
    }
    rgb[k] = _mm256_min_ps(_mm256_max_ps(c, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  }
  return {rgb[0], rgb[1], rgb[2]};
}

// LensRgb of 8 pixels of N chains at lens positions (s, t), stage by stage
// over the chains: independent chains side by side.
template <int N, bool Fusion, Reach R>
AVX2_INLINE void Lenses(const Source& f, const __m256 (&s)[N], const __m256 (&t)[N], const float* const (&gain)[N],
                        size_t pitch, const Columns* const (&fx)[N], Rgb8 (&out)[N]) {
  __m256i a[N], wx[N], r[N], wy[N];
  __m256 y[N], u[N], v[N];
#pragma GCC unroll 8
  for (int k = 0; k < N; ++k) {
    Linear(s[k], f.width, a[k], wx[k]);
    Linear(t[k], f.height, r[k], wy[k]);
  }
#pragma GCC unroll 8
  for (int k = 0; k < N; ++k) y[k] = Luma(f, a[k], r[k], wx[k], wy[k]);
#pragma GCC unroll 8
  for (int k = 0; k < N; ++k) {
    Linear(s[k], f.cw, a[k], wx[k]);
    Linear(t[k], f.ch, r[k], wy[k]);
  }
#pragma GCC unroll 8
  for (int k = 0; k < N; ++k) Chroma(f, a[k], r[k], wx[k], wy[k], u[k], v[k]);
#pragma GCC unroll 8
  for (int k = 0; k < N; ++k) out[k] = Colour<Fusion, R>(f, y[k], u[k], v[k], gain[k], pitch, *fx[k]);
}

// The right lens's colour moved toward the left's by the left's weight, where `right` is set.
AVX2_INLINE __m256 Blend(__m256 l, __m256 r, __m256 alpha, __m256 right) {
  return _mm256_blendv_ps(l, _mm256_add_ps(r, _mm256_mul_ps(_mm256_sub_ps(l, r), alpha)), right);
}

AVX2_INLINE __m256 Quantise(__m256 c) {
  return _mm256_cvtepi32_ps(
      _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(c, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f))));
}

// The scalar Byte of each lane as 32-bit integers.
AVX2_INLINE __m256i Bytes(__m256 x) {
  const __m256 c = _mm256_min_ps(_mm256_max_ps(x, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
  return _mm256_cvttps_epi32(_mm256_add_ps(c, _mm256_set1_ps(0.5f)));
}

AVX2_INLINE __m256 Dot(const float m[3], __m256 r, __m256 g, __m256 b, float offset) {
  return _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(m[0]), r),
                                                   _mm256_mul_ps(_mm256_set1_ps(m[1]), g)),
                                     _mm256_mul_ps(_mm256_set1_ps(m[2]), b)),
                       _mm256_set1_ps(offset));
}

AVX2_INLINE __m128 Dot4(const float m[3], __m128 r, __m128 g, __m128 b, float offset) {
  return _mm_add_ps(
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(m[0]), r), _mm_mul_ps(_mm_set1_ps(m[1]), g)),
                 _mm_mul_ps(_mm_set1_ps(m[2]), b)),
      _mm_set1_ps(offset));
}

// The sums of lanes 2k and 2k + 1, times a quarter.
AVX2_INLINE __m128 PairMeans(__m256 s) {
  const __m256 h = _mm256_hadd_ps(s, s);
  const __m128 m = _mm_shuffle_ps(_mm256_castps256_ps128(h), _mm256_extractf128_ps(h, 1), _MM_SHUFFLE(1, 0, 1, 0));
  return _mm_mul_ps(m, _mm_set1_ps(0.25f));
}

AVX2_INLINE __m128i Bytes4(__m128 x) {
  const __m128 c = _mm_min_ps(_mm_max_ps(x, _mm_setzero_ps()), _mm_set1_ps(255.0f));
  const __m128i i = _mm_cvttps_epi32(_mm_add_ps(c, _mm_set1_ps(0.5f)));
  return _mm_packus_epi16(_mm_packus_epi32(i, i), _mm_setzero_si128());
}

// One lens's colours in the 2 K chains of K groups: its positions and gains
// read from the mixed rows' channels `u`, `v` and `gain`.
template <int K, bool Fusion, Reach R>
AVX2_INLINE void LensOfChains(const Source& src, const float* const (&rows)[2], const Columns (&mx)[K], size_t pitch,
                              int u, int v, int gain, const Columns* const (&fxs)[2 * K],
                              Rgb8 (&out)[2 * K]) {
  constexpr int N = 2 * K;
  __m256 s[N], t[N];
  const float* gains[N];
#pragma GCC unroll 8
  for (int k = 0; k < N; ++k) {
    s[k] = Column<R>(rows[k & 1] + u * pitch, mx[k / 2]);
    t[k] = Column<R>(rows[k & 1] + v * pitch, mx[k / 2]);
    gains[k] = rows[k & 1] + gain * pitch;
  }
  Lenses<N, Fusion, R>(src, s, t, gains, pitch, fxs, out);
}

// The output rows of a pair and their chroma rows.
struct Target {
  uint8_t *luma0, *luma1, *cu, *cv;
  bool nv12;
};

// K groups of 8 columns at xs, both rows of the pair: 2 K independent chains
// side by side, which keeps the processor busier than one group's two.
// `Fusion` with fusion maps, `R` how the groups' columns read the map rows.
template <int K, bool Fusion, Reach R>
AVX2_INLINE void DrawGroups(const Source& src, const Rgb2Yuv& out, const float* const (&rows)[2], size_t pitch,
                            const int (&xs)[K], const Columns (&mx)[K], const Columns (&fx)[K],
                            const Target& target) {
  constexpr int N = 2 * K;
  const __m256 edge = _mm256_set1_ps(kEdge), farEdge = _mm256_set1_ps(1.0f - kEdge);
  const Columns* fxs[N];
#pragma GCC unroll 4
  for (int g = 0; g < K; ++g) fxs[2 * g] = fxs[2 * g + 1] = &fx[g];
  __m256 alpha[N], left[N], right[N];
  Rgb8 c[N];
  __m256 anyLeft = _mm256_setzero_ps(), anyRight = anyLeft;
#pragma GCC unroll 8
  for (int k = 0; k < N; ++k) {
    alpha[k] = Column<R>(rows[k & 1] + kAlpha * pitch, mx[k / 2]);
    left[k] = _mm256_cmp_ps(alpha[k], edge, _CMP_GT_OQ);
    right[k] = _mm256_cmp_ps(alpha[k], farEdge, _CMP_LT_OQ);
    anyLeft = _mm256_or_ps(anyLeft, left[k]);
    anyRight = _mm256_or_ps(anyRight, right[k]);
    c[k] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
  }
  if (_mm256_movemask_ps(anyLeft)) {
    Rgb8 l[N];
    LensOfChains<K, Fusion, R>(src, rows, mx, pitch, kU0, kV0, kLeftGain, fxs, l);
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k)
      c[k] = {_mm256_and_ps(l[k].r, left[k]), _mm256_and_ps(l[k].g, left[k]), _mm256_and_ps(l[k].b, left[k])};
  }
  if (_mm256_movemask_ps(anyRight)) {
    Rgb8 r[N];
    LensOfChains<K, Fusion, R>(src, rows, mx, pitch, kU1, kV1, kRightGain, fxs, r);
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k)
      c[k] = {Blend(c[k].r, r[k].r, alpha[k], right[k]), Blend(c[k].g, r[k].g, alpha[k], right[k]),
              Blend(c[k].b, r[k].b, alpha[k], right[k])};
  }
#pragma GCC unroll 4
  for (int g = 0; g < K; ++g) {
    const int x = xs[g];
    __m256 sr = _mm256_setzero_ps(), sg = sr, sb = sr;
    for (int j = 0; j < 2; ++j) {
      const Rgb8& p = c[2 * g + j];
      const __m256 qr = Quantise(p.r), qg = Quantise(p.g), qb = Quantise(p.b);
      sr = _mm256_add_ps(sr, qr);
      sg = _mm256_add_ps(sg, qg);
      sb = _mm256_add_ps(sb, qb);
      const __m256i y = Bytes(Dot(out.y, qr, qg, qb, out.yOffset));
      const __m128i y16 = _mm_packus_epi32(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1));
      _mm_storel_epi64(reinterpret_cast<__m128i*>((j ? target.luma1 : target.luma0) + x), _mm_packus_epi16(y16, y16));
    }
    const __m128 mr = PairMeans(sr), mg = PairMeans(sg), mb = PairMeans(sb);
    const __m128i u = Bytes4(Dot4(out.u, mr, mg, mb, out.cOffset));
    const __m128i v = Bytes4(Dot4(out.v, mr, mg, mb, out.cOffset));
    if (target.nv12) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(target.cu + x), _mm_unpacklo_epi8(u, v));
    } else {
      const int u4 = _mm_cvtsi128_si32(u), v4 = _mm_cvtsi128_si32(v);
      std::memcpy(target.cu + x / 2, &u4, 4);
      std::memcpy(target.cv + x / 2, &v4, 4);
    }
  }
}

// DrawGroups of the columns' taps, with their `near` as a constant.
template <int K, bool Fusion>
AVX2_INLINE void DrawGroupsAt(const CpuStitchTables& t, const Source& src, const Rgb2Yuv& out,
                              const float* const (&rows)[2], size_t pitch, const int (&xs)[K], const Target& target) {
  Columns mx[K], fx[K];
  bool near = true, pair = true;
#pragma GCC unroll 4
  for (int g = 0; g < K; ++g) {
    mx[g] = ColumnsAt(t.mapA.data(), t.mapB.data(), t.mapW.data(), xs[g]);
    fx[g] = Fusion ? ColumnsAt(t.fusionA.data(), t.fusionB.data(), t.fusionW.data(), xs[g]) : mx[g];
    near = near && mx[g].near && fx[g].near;
    pair = pair && mx[g].pair && fx[g].pair;
  }
  if (pair)
    DrawGroups<K, Fusion, kPair>(src, out, rows, pitch, xs, mx, fx, target);
  else if (near)
    DrawGroups<K, Fusion, kNear>(src, out, rows, pitch, xs, mx, fx, target);
  else
    DrawGroups<K, Fusion, kFar>(src, out, rows, pitch, xs, mx, fx, target);
}

// Two groups at a time, then one; the last ends on the last column, over
// columns drawn already.
template <bool Fusion>
__attribute__((target("avx2"))) void DrawRow(const CpuStitchTables& t, const Source& src, const Rgb2Yuv& out,
                                             const float* const (&rows)[2], size_t pitch, int width,
                                             const Target& target) {
  int x0 = 0;
  for (; x0 + 16 <= width; x0 += 16) DrawGroupsAt<2, Fusion>(t, src, out, rows, pitch, {x0, x0 + 8}, target);
  for (; x0 < width; x0 += 8) DrawGroupsAt<1, Fusion>(t, src, out, rows, pitch, {std::min(x0, width - 8)}, target);
}

}  // namespace

__attribute__((target("avx2"))) void DrawPairsAvx2(const CpuStitchGeometry& g, const CpuStitchTables& t,
                                                  const Frame& f, const MapsView& m, const Rgb2Yuv& out, int begin,
                                                  int end, AVFrame& dst) {
  const int mw = g.mapWidth;
  const size_t pitch = size_t(mw) + 8;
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
  src.yWindows = src.width >= 16 && src.height >= 3;
  src.cWindows = (src.nv12 ? 2 * src.cw : src.cw) >= 16 && src.ch >= 3;
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) src.c[i][k] = _mm256_set1_ps(f.matrix.c[i][k]);
  src.o = _mm256_set1_ps(f.matrix.o);

  const bool nv12 = dst.format == AV_PIX_FMT_NV12;
  const float* const rows[2] = {scratch.data(), scratch.data() + kChannels * pitch};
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
    const Target target{dst.data[0] + ptrdiff_t(row) * dst.linesize[0],
                        dst.data[0] + ptrdiff_t(row + 1) * dst.linesize[0],
                        dst.data[1] + ptrdiff_t(row / 2) * dst.linesize[1],
                        nv12 ? nullptr : dst.data[2] + ptrdiff_t(row / 2) * dst.linesize[2], nv12};
    if (fusion)
      DrawRow<true>(t, src, out, rows, pitch, g.width, target);
    else
      DrawRow<false>(t, src, out, rows, pitch, g.width, target);
  }
}

#undef AVX2_INLINE

}  // namespace wrex::frender::cpustitch
