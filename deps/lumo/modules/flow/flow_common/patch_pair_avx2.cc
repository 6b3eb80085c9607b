// Two candidates of a patch in one pass, a row of 8 pixels at a time, in the
// in-order kernel's float operations and order. Built for AVX2 without FMA: a
// fused multiply-add rounds once where the in-order kernel rounds twice.
#include "patch_pair_avx2.h"

#include <immintrin.h>

namespace lumo {
namespace flow {

bool PatchPairAvx2Runs() { return __builtin_cpu_supports("avx2"); }

namespace {

#define PAIR_AVX2 __attribute__((target("avx2"), always_inline)) inline

// 8 bytes as floats.
PAIR_AVX2 __m256 Floats8(const uint8_t* p) {
  return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// One candidate's second-image side, row after row.
struct PairSide {
  __m256 w00, w01, w10, w11;
  __m256 t, u;  // row y at x (t) and x + 1 (u)
  const uint8_t* I1;
  int we;
};

PAIR_AVX2 PairSide SideOf(const PatchRef& r) {
  PairSide s;
  s.w00 = _mm256_set1_ps(r.w00);
  s.w01 = _mm256_set1_ps(r.w01);
  s.w10 = _mm256_set1_ps(r.w10);
  s.w11 = _mm256_set1_ps(r.w11);
  s.t = Floats8(r.I1);
  s.u = Floats8(r.I1 + 1);
  s.I1 = r.I1;
  s.we = r.we;
  return s;
}

// Row y's differences to the first image's row i; then on to row y + 1.
PAIR_AVX2 __m256 Diffs(PairSide& s, int y, __m256 i) {
  const uint8_t* next = s.I1 + (y + 1) * s.we;
  const __m256 n = Floats8(next), v = Floats8(next + 1);
  const __m256 d = _mm256_sub_ps(
      _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(s.w00, s.t), _mm256_mul_ps(s.w01, s.u)),
                                  _mm256_mul_ps(s.w10, n)),
                    _mm256_mul_ps(s.w11, v)),
      i);
  s.t = n;
  s.u = v;
  return d;
}

// A row's differences of both candidates into the sums (a's sd and sd2, b's
// sd and sd2), pixel after pixel: lanes of (a_k, a_k², b_k, b_k²).
PAIR_AVX2 __m128 AddRow(__m128 sums, __m256 da, __m256 db) {
  const __m256 l = _mm256_unpacklo_ps(da, db), h = _mm256_unpackhi_ps(da, db);  // pixels 0, 1 | 4, 5 and 2, 3 | 6, 7
  const __m256 l2 = _mm256_mul_ps(l, l), h2 = _mm256_mul_ps(h, h);
  const __m256 p0 = _mm256_unpacklo_ps(l, l2), p1 = _mm256_unpackhi_ps(l, l2);  // pixels 0 | 4, 1 | 5
  const __m256 p2 = _mm256_unpacklo_ps(h, h2), p3 = _mm256_unpackhi_ps(h, h2);  // pixels 2 | 6, 3 | 7
  sums = _mm_add_ps(sums, _mm256_castps256_ps128(p0));
  sums = _mm_add_ps(sums, _mm256_castps256_ps128(p1));
  sums = _mm_add_ps(sums, _mm256_castps256_ps128(p2));
  sums = _mm_add_ps(sums, _mm256_castps256_ps128(p3));
  sums = _mm_add_ps(sums, _mm256_extractf128_ps(p0, 1));
  sums = _mm_add_ps(sums, _mm256_extractf128_ps(p1, 1));
  sums = _mm_add_ps(sums, _mm256_extractf128_ps(p2, 1));
  return _mm_add_ps(sums, _mm256_extractf128_ps(p3, 1));
}

template <bool kMask, bool kWeight>
__attribute__((target("avx2"))) void Pair8(const PatchRef& a, const PatchRef& b, PatchSums& sa, PatchSums& sb) {
  PairSide A = SideOf(a), B = SideOf(b);
  const __m256 ta = _mm256_set1_ps(a.ta);
  __m128 sums = _mm_setzero_ps();
  __m128i offa = _mm_setzero_si128(), offb = _mm_setzero_si128();  // per byte: the rows it is left out of
  for (int y = 0; y < 8; ++y) {
    const __m256 i = Floats8(a.I0 + y * a.w);
    __m256 da = Diffs(A, y, i), db = Diffs(B, y, i);
    if (kWeight) {
      const __m256 t = _mm256_loadu_ps(a.tw + y * a.w);
      da = _mm256_mul_ps(_mm256_mul_ps(da, t), ta);
      db = _mm256_mul_ps(_mm256_mul_ps(db, t), ta);
    }
    if (kMask) {
      // A left-out pixel adds +0, as in the in-order kernel.
      const __m128i z0 = ZeroBytes8(a.m0 + y * a.w);
      const __m128i za = _mm_or_si128(z0, ZeroBytes8(a.m1 + y * a.we));
      const __m128i zb = _mm_or_si128(z0, ZeroBytes8(b.m1 + y * b.we));
      da = _mm256_andnot_ps(_mm256_castsi256_ps(_mm256_cvtepi8_epi32(za)), da);
      db = _mm256_andnot_ps(_mm256_castsi256_ps(_mm256_cvtepi8_epi32(zb)), db);
      offa = _mm_sub_epi8(offa, za);
      offb = _mm_sub_epi8(offb, zb);
    }
    sums = AddRow(sums, da, db);
  }
  // The low 8 bytes' sum of the left-out counts.
  const __m128i z = _mm_setzero_si128();
  UnpackPair(sums, kMask ? 64 - _mm_cvtsi128_si32(_mm_sad_epu8(offa, z)) : 64,
             kMask ? 64 - _mm_cvtsi128_si32(_mm_sad_epu8(offb, z)) : 64, sa, sb);
}

#undef PAIR_AVX2

}  // namespace

void PatchSumsPairAvx2(const PatchRef& a, const PatchRef& b, PatchSums& sa, PatchSums& sb) {
  ByMaskAndWeight(a, [&](auto mask, auto weight) { Pair8<mask, weight>(a, b, sa, sb); });
}

}  // namespace flow
}  // namespace lumo
