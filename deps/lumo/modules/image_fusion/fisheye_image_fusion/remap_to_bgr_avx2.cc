// The YUV420 sampler's AVX2 kernel: eight dst columns at a time through the
// map lookup, the plane samplers and the converter of the SSE2 kernel, each
// with its float operations in their order. Built for AVX2 without FMA: a
// fused multiply-add rounds once where the SSE2 kernel rounds twice.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "remap_to_bgr_kernel.h"

namespace lumo {
namespace remap {

bool Avx2Runs() { return __builtin_cpu_supports("avx2"); }

bool Avx2Takes(const Yuv420Job& job) {
  if (job.dst->cols < 8) return false;
  for (const Plane* p : {&job.y, &job.u, &job.v}) {
    if (p->width < 4 || p->height < 1) return false;
    if (size_t(p->height - 1) * p->step + size_t(p->width) > size_t(INT32_MAX)) return false;
  }
  return job.v.width == job.u.width && job.v.height == job.u.height;
}

namespace {

#define AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// The two texels of a tap row come from one 4-byte read starting at the first
// texel, or at the row's last 4 bytes: offsets of the reads in rows iy and jy,
// the bit shifts of texels ix and jx in them, and the weights.
struct Taps {
  __m256i row0, row1, shift0, shift1;
  __m256 fx, fy;
};

// SampleGray4's clamps and weights at 8 positions of a plane of at least 4 columns.
AVX2_INLINE Taps TapsOf(int width, int height, size_t step, __m256 x, __m256 y) {
  const __m256 zero = _mm256_setzero_ps();
  __m256 px = _mm256_min_ps(_mm256_set1_ps(float(width - 1)), _mm256_mul_ps(x, _mm256_set1_ps(float(width))));
  __m256 py = _mm256_min_ps(_mm256_set1_ps(float(height - 1)), _mm256_mul_ps(y, _mm256_set1_ps(float(height))));
  px = _mm256_and_ps(px, _mm256_cmp_ps(px, zero, _CMP_GT_OQ));
  py = _mm256_and_ps(py, _mm256_cmp_ps(py, zero, _CMP_GT_OQ));
  const __m256i ix = _mm256_cvttps_epi32(px), iy = _mm256_cvttps_epi32(py);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i jx = _mm256_add_epi32(ix, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(width - 1), ix), one));
  const __m256i jy = _mm256_add_epi32(iy, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(height - 1), iy), one));
  const __m256i start = _mm256_min_epi32(ix, _mm256_set1_epi32(width - 4));
  const __m256i s = _mm256_set1_epi32(int(step));
  Taps t;
  t.row0 = _mm256_add_epi32(_mm256_mullo_epi32(iy, s), start);
  t.row1 = _mm256_add_epi32(_mm256_mullo_epi32(jy, s), start);
  t.shift0 = _mm256_slli_epi32(_mm256_sub_epi32(ix, start), 3);
  t.shift1 = _mm256_slli_epi32(_mm256_sub_epi32(jx, start), 3);
  t.fx = _mm256_sub_ps(px, _mm256_cvtepi32_ps(ix));
  t.fy = _mm256_sub_ps(py, _mm256_cvtepi32_ps(iy));
  return t;
}

AVX2_INLINE __m256 Texel(__m256i bytes, __m256i shift) {
  return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srlv_epi32(bytes, shift), _mm256_set1_epi32(255)));
}

// SampleGray4's sums at the taps, truncated to a byte as the SSE2 kernel's uchar().
AVX2_INLINE __m256i Sample(const uchar* plane, const Taps& t) {
  const int* base = reinterpret_cast<const int*>(plane);
  const __m256i top_bytes = _mm256_i32gather_epi32(base, t.row0, 1);
  const __m256i bottom_bytes = _mm256_i32gather_epi32(base, t.row1, 1);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 gx = _mm256_sub_ps(one, t.fx), gy = _mm256_sub_ps(one, t.fy);
  const __m256 top =
      _mm256_add_ps(_mm256_mul_ps(Texel(top_bytes, t.shift0), gx), _mm256_mul_ps(Texel(top_bytes, t.shift1), t.fx));
  const __m256 bottom = _mm256_add_ps(_mm256_mul_ps(Texel(bottom_bytes, t.shift0), gx),
                                      _mm256_mul_ps(Texel(bottom_bytes, t.shift1), t.fx));
  const __m256i v = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(top, gy), _mm256_mul_ps(bottom, t.fy)));
  return _mm256_and_si256(v, _mm256_set1_epi32(255));
}

// The converter's sum of one channel or two, shifted down.
AVX2_INLINE __m256i Channel(__m256i l, int k0, __m256i c0) {
  return _mm256_srai_epi32(_mm256_add_epi32(l, _mm256_mullo_epi32(_mm256_set1_epi32(k0), c0)), 14);
}

AVX2_INLINE __m256i Channel(__m256i l, int k0, __m256i c0, int k1, __m256i c1) {
  const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(l, _mm256_mullo_epi32(_mm256_set1_epi32(k0), c0)),
                                       _mm256_mullo_epi32(_mm256_set1_epi32(k1), c1));
  return _mm256_srai_epi32(sum, 14);
}

// YuvToBgr of 8 pixels, clamped by saturating packs, as 24 bytes: 16 in lo, 8 in hi.
AVX2_INLINE void ToBgr(const YuvMatrix& m, __m256i y, __m256i cb, __m256i cr, __m128i& lo, __m128i& hi) {
  const __m256i half = _mm256_set1_epi32(128);
  const __m256i u = _mm256_sub_epi32(cb, half), v = _mm256_sub_epi32(cr, half);
  const __m256i l =
      _mm256_add_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(m.luma), y), _mm256_set1_epi32(m.luma_offset));
  const __m256i r = Channel(l, m.cr_r, v), g = Channel(l, m.cb_g, u, m.cr_g, v), b = Channel(l, m.cb_b, u);
  // Per 128-bit half: b0..3 g0..3 r0..3 r0..3, then interleaved into 12 bytes.
  const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(b, g), _mm256_packs_epi32(r, r));
  const __m256i order = _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1,  //
                                         0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
  const __m256i pixels = _mm256_shuffle_epi8(bytes, order);
  const __m128i first = _mm256_castsi256_si128(pixels), second = _mm256_extracti128_si256(pixels, 1);
  lo = _mm_or_si128(first, _mm_slli_si128(second, 12));
  hi = _mm_srli_si128(second, 4);
}

// The map rows of one dst row and its weight, as MapLookup takes them.
struct MapRows {
  const float *top, *bottom;
  float a;
};

// Entries iu and iu + 1 of a map row at 8 columns: x of iu, x of iu + 1, y of
// iu, y of iu + 1.
struct Pairs {
  __m256 x0, x1, y0, y1;
};

// One 16-byte read per column, turned into channel vectors.
AVX2_INLINE Pairs PairsOf(const float* row, const int32_t (&iu)[8]) {
  __m256 p[4];
  for (int i = 0; i < 4; ++i)
    p[i] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(row + 2 * iu[i])),
                                _mm_loadu_ps(row + 2 * iu[i + 4]), 1);
  const __m256 t0 = _mm256_unpacklo_ps(p[0], p[1]), t1 = _mm256_unpackhi_ps(p[0], p[1]);
  const __m256 t2 = _mm256_unpacklo_ps(p[2], p[3]), t3 = _mm256_unpackhi_ps(p[2], p[3]);
  return {_mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)), _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)),
          _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)), _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2))};
}

// Entries iu and nc of a map row, nc wrapping to 0 after the last column.
AVX2_INLINE Pairs GatheredPairs(const float* row, __m256i iu, __m256i nc) {
  const __m256i i0 = _mm256_slli_epi32(iu, 1), i1 = _mm256_slli_epi32(nc, 1);
  return {_mm256_i32gather_ps(row, i0, 4), _mm256_i32gather_ps(row, i1, 4), _mm256_i32gather_ps(row + 1, i0, 4),
          _mm256_i32gather_ps(row + 1, i1, 4)};
}

// MapLookup's sum of the four entries, in its order.
AVX2_INLINE __m256 Mix(__m256 w00, __m256 w01, __m256 w10, __m256 w11, __m256 m00, __m256 m01, __m256 m10,
                       __m256 m11) {
  return _mm256_add_ps(
      _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(w00, m00), _mm256_mul_ps(w01, m01)), _mm256_mul_ps(w10, m10)),
      _mm256_mul_ps(w11, m11));
}

// Columns c0 .. c0 + 7 of dst row r, those of the lanes in keep written.
AVX2_INLINE void SampleGroup(const Yuv420Job& job, const MapRows& rows, int r, int c0, int keep, uchar* out) {
  const int mc = job.map->cols;
  const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
  const __m256 u = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(c0),
                                                                     _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))),
                                 _mm256_set1_ps(job.sx));
  // MapLookup wraps columns outside [0, mc) with fmod: those go pixel by pixel.
  const __m256 inside =
      _mm256_and_ps(_mm256_cmp_ps(u, zero, _CMP_GE_OQ), _mm256_cmp_ps(u, _mm256_set1_ps(float(mc)), _CMP_LT_OQ));
  if (_mm256_movemask_ps(inside) != 0xff) {
    SampleYuv420Pixels(job, r, c0 + __builtin_ctz(unsigned(keep)), c0 + 8);
    return;
  }
  const __m256i last = _mm256_set1_epi32(mc - 1);
  const __m256i iu = _mm256_min_epi32(_mm256_cvttps_epi32(u), last);
  const __m256i next = _mm256_add_epi32(iu, _mm256_set1_epi32(1));
  const __m256i wraps = _mm256_cmpgt_epi32(next, last);
  const __m256i nc = _mm256_andnot_si256(wraps, next);
  const __m256 a = _mm256_set1_ps(rows.a);
  const __m256 b = _mm256_sub_ps(one, _mm256_sub_ps(u, _mm256_cvtepi32_ps(iu)));
  const __m256 ab = _mm256_mul_ps(a, b);
  const __m256 w00 = ab, w01 = _mm256_sub_ps(a, ab), w10 = _mm256_sub_ps(b, ab);
  const __m256 w11 = _mm256_add_ps(_mm256_sub_ps(_mm256_sub_ps(one, b), a), ab);
  Pairs top, bottom;
  if (_mm256_testz_si256(wraps, wraps)) {
    alignas(32) int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), iu);
    top = PairsOf(rows.top, at);
    bottom = PairsOf(rows.bottom, at);
  } else {
    top = GatheredPairs(rows.top, iu, nc);
    bottom = GatheredPairs(rows.bottom, iu, nc);
  }
  const __m256 x = Mix(w00, w01, w10, w11, top.x0, top.x1, bottom.x0, bottom.x1);
  const __m256 y = Mix(w00, w01, w10, w11, top.y0, top.y1, bottom.y0, bottom.y1);
  const int valid =
      keep & _mm256_movemask_ps(_mm256_and_ps(_mm256_cmp_ps(x, zero, _CMP_GT_OQ), _mm256_cmp_ps(y, zero, _CMP_GT_OQ)));
  if (valid == 0) return;
  const Taps luma = TapsOf(job.y.width, job.y.height, job.y.step, x, y);
  const Taps cb = TapsOf(job.u.width, job.u.height, job.u.step, x, y);
  Taps cr = cb;
  if (job.v.step != job.u.step) cr = TapsOf(job.u.width, job.u.height, job.v.step, x, y);
  __m128i lo, hi;
  ToBgr(job.matrix, Sample(job.y.data, luma), Sample(job.u.data, cb), Sample(job.v.data, cr), lo, hi);
  uchar* px = out + 3 * c0;
  if (valid == 0xff) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(px), lo);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(px + 16), hi);
    return;
  }
  alignas(16) uchar bgr[32];
  _mm_store_si128(reinterpret_cast<__m128i*>(bgr), lo);
  _mm_store_si128(reinterpret_cast<__m128i*>(bgr + 16), hi);
  for (int i = 0; i < 8; ++i)
    if (valid >> i & 1) std::copy(bgr + 3 * i, bgr + 3 * i + 3, px + 3 * i);
}

}  // namespace

__attribute__((target("avx2"))) void SampleYuv420GroupsAvx2(const Yuv420Job& job, int begin, int end) {
  const cv::Mat& map = *job.map;
  const int mc = map.cols, mr = map.rows, cols = job.dst->cols;
  // MapLookup finds no position in an empty map.
  if (mc <= 0 || mr <= 0) return;
  std::vector<MapRows> rows;
  rows.reserve(size_t(job.dst->rows));
  for (int r = 0; r < job.dst->rows; ++r) {
    float v = std::min(float(r) * job.sy, float(mr - 1));
    v = std::max(v, 0.0f);
    const int iv = int(v), nr = std::min(iv + 1, mr - 1);
    rows.push_back({map.ptr<float>(iv), map.ptr<float>(nr), 1.0f - (v - float(iv))});
  }
  // Blocks of columns through all rows: neighbouring rows read neighbouring texels.
  constexpr int kBlock = 8;
  for (int g0 = begin; g0 < end; g0 += kBlock)
    for (int r = 0; r < job.dst->rows; ++r) {
      uchar* out = job.dst->ptr<uchar>(r);
      for (int g = g0; g < std::min(g0 + kBlock, end); ++g) {
        // The last group ends at the last column; its lanes before 8 g are another group's.
        const int c0 = std::min(8 * g, cols - 8);
        SampleGroup(job, rows[size_t(r)], r, c0, 0xff << (8 * g - c0) & 0xff, out);
      }
    }
}

}  // namespace remap
}  // namespace lumo
