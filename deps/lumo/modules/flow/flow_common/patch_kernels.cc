#include "patch_kernels.h"

#include <emmintrin.h>

namespace lumo {
namespace flow {

PatchSums PatchSumsScalar(const PatchRef& r, bool with_grad) {
  PatchSums s;
  const int p = r.p;
  for (int y = 0; y < p; ++y) {
    const uint8_t* a = r.I0 + y * r.w;
    const uint8_t* b0 = r.I1 + y * r.we;
    const uint8_t* b1 = b0 + r.we;
    for (int x = 0; x < p; ++x) {
      if (r.m0 && (r.m0[y * r.w + x] == 0 || r.m1[y * r.we + x] == 0)) continue;
      float J = r.w00 * b0[x] + r.w01 * b0[x + 1] + r.w10 * b1[x] + r.w11 * b1[x + 1];
      float d = J - a[x];
      if (r.tw) d = d * r.tw[y * r.w + x] * r.ta;
      s.sd += d;
      s.sd2 += d * d;
      if (with_grad) {
        s.gx += r.I0x[y * r.w + x] * d;
        s.gy += r.I0y[y * r.w + x] * d;
      }
      ++s.n;
    }
  }
  return s;
}

namespace {

inline void Load8(const uint8_t* p, __m128& lo, __m128& hi) {
  const __m128i z = _mm_setzero_si128();
  __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), z);
  lo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, z));
  hi = _mm_cvtepi32_ps(_mm_unpackhi_epi16(v, z));
}

inline void Load8s(const int16_t* p, __m128& lo, __m128& hi) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  lo = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
  hi = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16));
}

inline float HSum(__m128 v) {
  alignas(16) float t[4];
  _mm_store_ps(t, v);
  return (t[0] + t[1]) + (t[2] + t[3]);
}

}  // namespace

PatchSums PatchSumsSse2(const PatchRef& r, bool with_grad) {
  const __m128 w00 = _mm_set1_ps(r.w00), w01 = _mm_set1_ps(r.w01);
  const __m128 w10 = _mm_set1_ps(r.w10), w11 = _mm_set1_ps(r.w11);
  __m128 sd = _mm_setzero_ps(), sd2 = _mm_setzero_ps();
  __m128 gx = _mm_setzero_ps(), gy = _mm_setzero_ps();
  for (int y = 0; y < 8; ++y) {
    const uint8_t* b0 = r.I1 + y * r.we;
    __m128 a_lo, a_hi, p00l, p00h, p01l, p01h, p10l, p10h, p11l, p11h;
    Load8(r.I0 + y * r.w, a_lo, a_hi);
    Load8(b0, p00l, p00h);
    Load8(b0 + 1, p01l, p01h);
    Load8(b0 + r.we, p10l, p10h);
    Load8(b0 + r.we + 1, p11l, p11h);
    __m128 dl = _mm_add_ps(_mm_add_ps(_mm_mul_ps(w00, p00l), _mm_mul_ps(w01, p01l)),
                           _mm_add_ps(_mm_mul_ps(w10, p10l), _mm_mul_ps(w11, p11l)));
    __m128 dh = _mm_add_ps(_mm_add_ps(_mm_mul_ps(w00, p00h), _mm_mul_ps(w01, p01h)),
                           _mm_add_ps(_mm_mul_ps(w10, p10h), _mm_mul_ps(w11, p11h)));
    dl = _mm_sub_ps(dl, a_lo);
    dh = _mm_sub_ps(dh, a_hi);
    sd = _mm_add_ps(sd, _mm_add_ps(dl, dh));
    sd2 = _mm_add_ps(sd2, _mm_add_ps(_mm_mul_ps(dl, dl), _mm_mul_ps(dh, dh)));
    if (with_grad) {
      __m128 xl, xh, yl, yh;
      Load8s(r.I0x + y * r.w, xl, xh);
      Load8s(r.I0y + y * r.w, yl, yh);
      gx = _mm_add_ps(gx, _mm_add_ps(_mm_mul_ps(xl, dl), _mm_mul_ps(xh, dh)));
      gy = _mm_add_ps(gy, _mm_add_ps(_mm_mul_ps(yl, dl), _mm_mul_ps(yh, dh)));
    }
  }
  PatchSums s;
  s.sd = HSum(sd);
  s.sd2 = HSum(sd2);
  if (with_grad) {
    s.gx = HSum(gx);
    s.gy = HSum(gy);
  }
  s.n = 64;
  return s;
}

PatchSums PatchSumsAuto(const PatchRef& r, bool with_grad) {
  if (r.p == 8 && !r.m0 && !r.tw) return PatchSumsSse2(r, with_grad);
  return PatchSumsScalar(r, with_grad);
}

}  // namespace flow
}  // namespace lumo
