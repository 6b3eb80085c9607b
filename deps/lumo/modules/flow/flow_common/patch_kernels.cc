#include "patch_kernels.h"

#include <emmintrin.h>

#include <cstring>

#include "sse_loads.h"

namespace lumo {
namespace flow {

namespace {

// Pixel x of patch row y into the sums, unless a mask leaves it out.
inline void AddPixel(const PatchRef& r, int y, int x, const uint8_t* a, const uint8_t* b0, const uint8_t* b1,
                     bool with_grad, PatchSums& s) {
  if (r.m0 && (r.m0[y * r.w + x] == 0 || r.m1[y * r.we + x] == 0)) return;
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

}  // namespace

PatchSums PatchSumsScalar(const PatchRef& r, bool with_grad) {
  PatchSums s;
  const int p = r.p;
  for (int y = 0; y < p; ++y) {
    const uint8_t* a = r.I0 + y * r.w;
    const uint8_t* b0 = r.I1 + y * r.we;
    const uint8_t* b1 = b0 + r.we;
    for (int x = 0; x < p; ++x) AddPixel(r, y, x, a, b0, b1, with_grad, s);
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

namespace {

inline __m128 Load4s(const int16_t* p) {
  const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
}

// Lanes whose two mask bytes are both set, as all-ones.
inline __m128 Taking4(const uint8_t* m0, const uint8_t* m1) {
  int32_t a, b;
  std::memcpy(&a, m0, sizeof a);
  std::memcpy(&b, m1, sizeof b);
  const __m128i z = _mm_setzero_si128();
  const __m128i off = _mm_or_si128(_mm_cmpeq_epi8(_mm_cvtsi32_si128(a), z), _mm_cmpeq_epi8(_mm_cvtsi32_si128(b), z));
  const __m128i off32 = _mm_unpacklo_epi16(_mm_unpacklo_epi8(off, off), _mm_unpacklo_epi8(off, off));
  return _mm_castsi128_ps(_mm_xor_si128(off32, _mm_set1_epi32(-1)));
}

// Lanes whose two mask bytes are both set, as all-ones, of 8 pixels.
inline void Taking8(const uint8_t* m0, const uint8_t* m1, __m128& lo, __m128& hi) {
  const __m128i z = _mm_setzero_si128();
  const __m128i off = _mm_or_si128(_mm_cmpeq_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m0)), z),
                                   _mm_cmpeq_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m1)), z));
  const __m128i off16 = _mm_unpacklo_epi8(off, off), all = _mm_set1_epi32(-1);
  lo = _mm_castsi128_ps(_mm_xor_si128(_mm_unpacklo_epi16(off16, off16), all));
  hi = _mm_castsi128_ps(_mm_xor_si128(_mm_unpackhi_epi16(off16, off16), all));
}

// The taking-part lanes of 4 by table: the baseline processor has no popcnt.
inline int Lanes(__m128 on) {
  static constexpr int kLanes[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
  return kLanes[_mm_movemask_ps(on)];
}

// A left-out pixel adds a zero to each sum: the sums start at +0 and so never
// are -0, and adding either zero keeps them as they are. The sums sit in the
// lanes of one register (sd, sd2, gx, gy) and take the differences d of 4
// pixels one after another, each lane adding in the scalar kernel's order.
// `at`: the first pixel's offset in the gradients, which only kGrad reads.
template <bool kGrad>
inline __m128 Accumulate(__m128 sums, __m128 d, const PatchRef& r, int at) {
  __m128 d2 = _mm_mul_ps(d, d);
  if (kGrad) {
    // Pixel k's terms in row k.
    __m128 ex = _mm_mul_ps(Load4s(r.I0x + at), d);
    __m128 ey = _mm_mul_ps(Load4s(r.I0y + at), d);
    _MM_TRANSPOSE4_PS(d, d2, ex, ey);
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(sums, d), d2), ex), ey);
  }
  // Pixels 0 and 1 in the low and high halves of `lo`, 2 and 3 in `hi`.
  const __m128 lo = _mm_unpacklo_ps(d, d2), hi = _mm_unpackhi_ps(d, d2);
  sums = _mm_add_ps(sums, lo);
  sums = _mm_add_ps(sums, _mm_movehl_ps(lo, lo));
  sums = _mm_add_ps(sums, hi);
  return _mm_add_ps(sums, _mm_movehl_ps(hi, hi));
}

template <bool kGrad>
void Unpack(__m128 sums, PatchSums& s) {
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, sums);
  s.sd = lanes[0];
  s.sd2 = lanes[1];
  if (kGrad) {
    s.gx = lanes[2];
    s.gy = lanes[3];
  }
}

template <bool kGrad>
PatchSums InOrder(const PatchRef& r) {
  PatchSums s;
  const int p = r.p, p4 = p & ~3;
  const __m128 w00 = _mm_set1_ps(r.w00), w01 = _mm_set1_ps(r.w01);
  const __m128 w10 = _mm_set1_ps(r.w10), w11 = _mm_set1_ps(r.w11), ta = _mm_set1_ps(r.ta);
  __m128 sums = _mm_setzero_ps();
  for (int y = 0; y < p; ++y) {
    const uint8_t* a = r.I0 + y * r.w;
    const uint8_t* b0 = r.I1 + y * r.we;
    const uint8_t* b1 = b0 + r.we;
    int x = 0;
    for (; x < p4; x += 4) {
      const __m128 J = _mm_add_ps(
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(w00, Load4(b0 + x)), _mm_mul_ps(w01, Load4(b0 + x + 1))),
                     _mm_mul_ps(w10, Load4(b1 + x))),
          _mm_mul_ps(w11, Load4(b1 + x + 1)));
      __m128 dv = _mm_sub_ps(J, Load4(a + x));
      if (r.tw) dv = _mm_mul_ps(_mm_mul_ps(dv, _mm_loadu_ps(r.tw + y * r.w + x)), ta);
      if (r.m0) {
        const __m128 on = Taking4(r.m0 + y * r.w + x, r.m1 + y * r.we + x);
        dv = _mm_and_ps(dv, on);
        s.n += Lanes(on);
      } else {
        s.n += 4;
      }
      sums = Accumulate<kGrad>(sums, dv, r, y * r.w + x);
    }
    if (x < p) {
      Unpack<kGrad>(sums, s);
      for (; x < p; ++x) AddPixel(r, y, x, a, b0, b1, kGrad, s);
      sums = _mm_setr_ps(s.sd, s.sd2, kGrad ? s.gx : 0.f, kGrad ? s.gy : 0.f);
    }
  }
  Unpack<kGrad>(sums, s);
  return s;
}

// InOrder of an 8 x 8 patch, 8 pixels a row, each row of the second image
// loaded once.
template <bool kGrad, bool kMask, bool kWeight>
PatchSums InOrder8(const PatchRef& r) {
  PatchSums s;
  const __m128 w00 = _mm_set1_ps(r.w00), w01 = _mm_set1_ps(r.w01);
  const __m128 w10 = _mm_set1_ps(r.w10), w11 = _mm_set1_ps(r.w11), ta = _mm_set1_ps(r.ta);
  __m128 sums = _mm_setzero_ps();
  // Row y of the second image at x (t) and x + 1 (u), low and high 4 pixels.
  __m128 tl, th, ul, uh;
  Load8(r.I1, tl, th);
  Load8(r.I1 + 1, ul, uh);
  for (int y = 0; y < 8; ++y) {
    const uint8_t* next = r.I1 + (y + 1) * r.we;
    __m128 nl, nh, vl, vh, al, ah;
    Load8(next, nl, nh);
    Load8(next + 1, vl, vh);
    Load8(r.I0 + y * r.w, al, ah);
    __m128 dl = _mm_sub_ps(
        _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(w00, tl), _mm_mul_ps(w01, ul)), _mm_mul_ps(w10, nl)),
                   _mm_mul_ps(w11, vl)),
        al);
    __m128 dh = _mm_sub_ps(
        _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(w00, th), _mm_mul_ps(w01, uh)), _mm_mul_ps(w10, nh)),
                   _mm_mul_ps(w11, vh)),
        ah);
    if (kWeight) {
      const float* t = r.tw + y * r.w;
      dl = _mm_mul_ps(_mm_mul_ps(dl, _mm_loadu_ps(t)), ta);
      dh = _mm_mul_ps(_mm_mul_ps(dh, _mm_loadu_ps(t + 4)), ta);
    }
    if (kMask) {
      __m128 onl, onh;
      Taking8(r.m0 + y * r.w, r.m1 + y * r.we, onl, onh);
      dl = _mm_and_ps(dl, onl);
      dh = _mm_and_ps(dh, onh);
      s.n += Lanes(onl) + Lanes(onh);
    } else {
      s.n += 8;
    }
    sums = Accumulate<kGrad>(sums, dl, r, y * r.w);
    sums = Accumulate<kGrad>(sums, dh, r, y * r.w + 4);
    tl = nl, th = nh, ul = vl, uh = vh;
  }
  Unpack<kGrad>(sums, s);
  return s;
}

template <bool kGrad>
PatchSums InOrderOf(const PatchRef& r) {
  if (r.p != 8) return InOrder<kGrad>(r);
  if (r.m0) return r.tw ? InOrder8<kGrad, true, true>(r) : InOrder8<kGrad, true, false>(r);
  return r.tw ? InOrder8<kGrad, false, true>(r) : InOrder8<kGrad, false, false>(r);
}

}  // namespace

PatchSums PatchSumsInOrder(const PatchRef& r, bool with_grad) {
  return with_grad ? InOrderOf<true>(r) : InOrderOf<false>(r);
}

PatchSums PatchSumsAuto(const PatchRef& r, bool with_grad) {
  if (r.p == 8 && !r.m0 && !r.tw) return PatchSumsSse2(r, with_grad);
  if (r.p >= 4) return PatchSumsInOrder(r, with_grad);
  return PatchSumsScalar(r, with_grad);
}

}  // namespace flow
}  // namespace lumo
