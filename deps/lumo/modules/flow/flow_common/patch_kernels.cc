#include "patch_kernels.h"

#include <emmintrin.h>

#include <cstring>

#include "patch_pair_avx2.h"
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

// Lanes of 8 pixels whose bytes of `off` are clear, as all-ones.
inline void On8(__m128i off, __m128& lo, __m128& hi) {
  const __m128i off16 = _mm_unpacklo_epi8(off, off), all = _mm_set1_epi32(-1);
  lo = _mm_castsi128_ps(_mm_xor_si128(_mm_unpacklo_epi16(off16, off16), all));
  hi = _mm_castsi128_ps(_mm_xor_si128(_mm_unpackhi_epi16(off16, off16), all));
}

// Lanes whose two mask bytes are both set, as all-ones, of 8 pixels.
inline void Taking8(const uint8_t* m0, const uint8_t* m1, __m128& lo, __m128& hi) {
  On8(_mm_or_si128(ZeroBytes8(m0), ZeroBytes8(m1)), lo, hi);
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

// The second image's side of an 8 x 8 patch row after row, each row loaded
// once: the differences of 8 pixels to the first image's row.
struct Rows8 {
  __m128 w00, w01, w10, w11;
  const uint8_t* I1;
  int we;
  __m128 tl, th, ul, uh;  // row y at x (t) and x + 1 (u), low and high 4 pixels

  explicit Rows8(const PatchRef& r)
      : w00(_mm_set1_ps(r.w00)), w01(_mm_set1_ps(r.w01)), w10(_mm_set1_ps(r.w10)), w11(_mm_set1_ps(r.w11)),
        I1(r.I1), we(r.we) {
    Load8(I1, tl, th);
    Load8(I1 + 1, ul, uh);
  }

  // Row y's differences to (al, ah); then on to row y + 1.
  void Diffs(int y, __m128 al, __m128 ah, __m128& dl, __m128& dh) {
    const uint8_t* next = I1 + (y + 1) * we;
    __m128 nl, nh, vl, vh;
    Load8(next, nl, nh);
    Load8(next + 1, vl, vh);
    dl = _mm_sub_ps(
        _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(w00, tl), _mm_mul_ps(w01, ul)), _mm_mul_ps(w10, nl)),
                   _mm_mul_ps(w11, vl)),
        al);
    dh = _mm_sub_ps(
        _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(w00, th), _mm_mul_ps(w01, uh)), _mm_mul_ps(w10, nh)),
                   _mm_mul_ps(w11, vh)),
        ah);
    tl = nl, th = nh, ul = vl, uh = vh;
  }
};

// InOrder of an 8 x 8 patch, 8 pixels a row.
template <bool kGrad, bool kMask, bool kWeight>
PatchSums InOrder8(const PatchRef& r) {
  PatchSums s;
  const __m128 ta = _mm_set1_ps(r.ta);
  __m128 sums = _mm_setzero_ps();
  Rows8 rows(r);
  for (int y = 0; y < 8; ++y) {
    __m128 al, ah, dl, dh;
    Load8(r.I0 + y * r.w, al, ah);
    rows.Diffs(y, al, ah, dl, dh);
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
  }
  Unpack<kGrad>(sums, s);
  return s;
}

// Accumulate<false> of two patches in one register: a's differences into lanes
// 0 and 1, b's into 2 and 3, each lane taking the values Accumulate's lanes 0
// and 1 take, in the same order.
inline __m128 AccumulatePair(__m128 sums, __m128 da, __m128 db) {
  const __m128 loa = _mm_unpacklo_ps(da, _mm_mul_ps(da, da)), hia = _mm_unpackhi_ps(da, _mm_mul_ps(da, da));
  const __m128 lob = _mm_unpacklo_ps(db, _mm_mul_ps(db, db)), hib = _mm_unpackhi_ps(db, _mm_mul_ps(db, db));
  sums = _mm_add_ps(sums, _mm_movelh_ps(loa, lob));
  sums = _mm_add_ps(sums, _mm_movehl_ps(lob, loa));
  sums = _mm_add_ps(sums, _mm_movelh_ps(hia, hib));
  return _mm_add_ps(sums, _mm_movehl_ps(hib, hia));
}

// InOrder8 without gradients of two patches of the same first-image patch
// (a's I0, tw, ta and m0), in one pass.
template <bool kMask, bool kWeight>
void InOrder8Pair(const PatchRef& a, const PatchRef& b, PatchSums& sa, PatchSums& sb) {
  const __m128 ta = _mm_set1_ps(a.ta);
  __m128 sums = _mm_setzero_ps();
  Rows8 ra(a), rb(b);
  int na = 0, nb = 0;
  for (int y = 0; y < 8; ++y) {
    __m128 il, ih, dal, dah, dbl, dbh;
    Load8(a.I0 + y * a.w, il, ih);
    ra.Diffs(y, il, ih, dal, dah);
    rb.Diffs(y, il, ih, dbl, dbh);
    if (kWeight) {
      const float* t = a.tw + y * a.w;
      const __m128 tl = _mm_loadu_ps(t), th = _mm_loadu_ps(t + 4);
      dal = _mm_mul_ps(_mm_mul_ps(dal, tl), ta);
      dah = _mm_mul_ps(_mm_mul_ps(dah, th), ta);
      dbl = _mm_mul_ps(_mm_mul_ps(dbl, tl), ta);
      dbh = _mm_mul_ps(_mm_mul_ps(dbh, th), ta);
    }
    if (kMask) {
      const __m128i off0 = ZeroBytes8(a.m0 + y * a.w);
      __m128 onl, onh;
      On8(_mm_or_si128(off0, ZeroBytes8(a.m1 + y * a.we)), onl, onh);
      dal = _mm_and_ps(dal, onl);
      dah = _mm_and_ps(dah, onh);
      na += Lanes(onl) + Lanes(onh);
      On8(_mm_or_si128(off0, ZeroBytes8(b.m1 + y * b.we)), onl, onh);
      dbl = _mm_and_ps(dbl, onl);
      dbh = _mm_and_ps(dbh, onh);
      nb += Lanes(onl) + Lanes(onh);
    } else {
      na += 8;
      nb += 8;
    }
    sums = AccumulatePair(sums, dal, dbl);
    sums = AccumulatePair(sums, dah, dbh);
  }
  UnpackPair(sums, na, nb, sa, sb);
}

template <bool kGrad>
PatchSums InOrderOf(const PatchRef& r) {
  if (r.p != 8) return InOrder<kGrad>(r);
  return ByMaskAndWeight(r, [&](auto mask, auto weight) { return InOrder8<kGrad, mask, weight>(r); });
}

}  // namespace

PatchSums PatchSumsInOrder(const PatchRef& r, bool with_grad) {
  return with_grad ? InOrderOf<true>(r) : InOrderOf<false>(r);
}

void PatchSumsInOrderPair(const PatchRef& a, const PatchRef& b, PatchSums& sa, PatchSums& sb, bool avx2) {
  const bool one_pass =
      a.p == 8 && b.p == 8 && a.I0 == b.I0 && a.w == b.w && a.tw == b.tw && a.ta == b.ta && a.m0 == b.m0;
  if (!one_pass) {
    sa = PatchSumsInOrder(a, false);
    sb = PatchSumsInOrder(b, false);
  } else if (avx2 && PatchPairAvx2Runs()) {
    PatchSumsPairAvx2(a, b, sa, sb);
  } else {
    ByMaskAndWeight(a, [&](auto mask, auto weight) { InOrder8Pair<mask, weight>(a, b, sa, sb); });
  }
}

bool PatchSumsAutoTakesInOrder(const PatchRef& r) { return r.p >= 4 && (r.p != 8 || r.m0 || r.tw); }

PatchSums PatchSumsAuto(const PatchRef& r, bool with_grad) {
  if (PatchSumsAutoTakesInOrder(r)) return PatchSumsInOrder(r, with_grad);
  if (r.p == 8) return PatchSumsSse2(r, with_grad);
  return PatchSumsScalar(r, with_grad);
}

}  // namespace flow
}  // namespace lumo
