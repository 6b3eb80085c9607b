// The densification 8 pixels at a time, in DensifyTerm's float operations and order. Built for AVX2 without FMA:
// a fused multiply-add rounds once where the scalar rule rounds twice.
#include "densify_avx2.h"

#include <immintrin.h>

#include <algorithm>
#include <climits>

namespace lumo {
namespace flow {

bool DensifyAvx2Runs() { return __builtin_cpu_supports("avx2"); }

bool DensifyAvx2Fits(const DensifyLevel& D) {
  return D.w >= 8 && D.h >= 2 && D.w <= 16384 && D.h <= 16384 &&
         static_cast<uint64_t>(D.h) * D.I1->step[0] <= static_cast<uint64_t>(INT32_MAX);
}

namespace {

// Texels xl and xl + 1 of a row for the 8 lanes from the 16 bytes at `window`: `left` and `right` hold the
// lane's byte of the window in their low byte and 0xff (a zero) in the others.
__attribute__((target("avx2"), always_inline)) inline void Texels(const uint8_t* window, __m256i left,
                                                                  __m256i right, __m256& l, __m256& r) {
  const __m256i bytes = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(window)));
  l = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(bytes, left));
  r = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(bytes, right));
}

// The vertical half of DensifyTerm at row y for every patch of patch rows start_is .. start_is + patch_rows - 1,
// 8 patches at a time.
__attribute__((target("avx2"))) void VerticalWeights(const DensifyLevel& D, int y, int start_is, int patch_rows,
                                                     DensifyAvx2Rows& t) {
  const float eps = 0.001f;
  const int ws = D.ws, step = static_cast<int>(D.I1->step[0]);
  const float ymax = D.h - 1 - eps, yf = static_cast<float>(y);
  const size_t n = static_cast<size_t>(patch_rows) * ws;
  if (t.fy.size() < n) {
    t.fy.resize(n);
    t.gy.resize(n);
    t.offset.resize(n);
  }
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.f);
  const __m256 ymax8 = _mm256_set1_ps(ymax), yf8 = _mm256_set1_ps(yf);
  const __m256i step8 = _mm256_set1_epi32(step);
  for (int r = 0; r < patch_rows; ++r) {
    const float* sy = D.Sy + (start_is + r) * ws;
    float* fy = t.fy.data() + r * ws;
    float* gy = t.gy.data() + r * ws;
    int32_t* offset = t.offset.data() + r * ws;
    int js = 0;
    for (; js + 8 <= ws; js += 8) {
      const __m256 ym = _mm256_min_ps(ymax8, _mm256_max_ps(zero, _mm256_add_ps(yf8, _mm256_loadu_ps(sy + js))));
      const __m256i yl = _mm256_cvttps_epi32(ym);
      const __m256 ylf = _mm256_cvtepi32_ps(yl);
      _mm256_storeu_ps(fy + js, _mm256_sub_ps(ym, ylf));
      _mm256_storeu_ps(gy + js, _mm256_sub_ps(_mm256_add_ps(ylf, one), ym));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(offset + js), _mm256_mullo_epi32(yl, step8));
    }
    for (; js < ws; ++js) {
      const float ym = std::min(std::max(yf + sy[js], 0.f), ymax);
      const int yl = static_cast<int>(ym), yu = yl + 1;
      fy[js] = ym - yl;
      gy[js] = yu - ym;
      offset[js] = yl * step;
    }
  }
}

// The lanes patch columns js_begin .. js_end cover (all bits set) for the 8 pixels whose first and last covering
// columns are lo and hi.
__attribute__((target("avx2"), always_inline)) inline void Covers(__m256i lo, __m256i hi, int js_begin,
                                                                  int js_end, DensifyAvx2Rows& t) {
  const size_t columns = static_cast<size_t>(std::max(js_end - js_begin + 1, 0));
  if (t.on.size() < 8 * columns) t.on.resize(8 * columns);
  for (int js = js_begin; js <= js_end; ++js) {
    const __m256i j = _mm256_set1_epi32(js);
    const __m256i off = _mm256_or_si256(_mm256_cmpgt_epi32(lo, j), _mm256_cmpgt_epi32(j, hi));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(t.on.data() + 8 * (js - js_begin)),
                        _mm256_xor_si256(off, _mm256_set1_epi32(-1)));
  }
}

}  // namespace

__attribute__((target("avx2"))) void DensifyRowAvx2(const DensifyLevel& D, int y, int start_is, int end_is,
                                                    const int32_t* first, const int32_t* last, DensifyAvx2Rows& t) {
  const float eps = 0.001f;
  const int w = D.w, ws = D.ws;
  const uint8_t* i0 = D.I0->ptr<uint8_t>(y);
  float* ux = D.Ux->ptr<float>(y);
  float* uy = D.Uy->ptr<float>(y);
  const uint8_t* m = D.mask && !D.mask->empty() ? D.mask->ptr<uint8_t>(y) : nullptr;
  const uint8_t* plane = D.I1->data;
  const int step = static_cast<int>(D.I1->step[0]);
  // The plane's last 16 bytes: a window starting later would read past its end.
  const uint8_t* last_window = D.I1->ptr<uint8_t>(D.h - 1) + w - 16;
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.f);
  const __m256 xmax = _mm256_set1_ps(D.w - 1 - eps);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256i high = _mm256_set1_epi32(static_cast<int>(0xffffff00u)), next = _mm256_set1_epi32(1);
  const __m256 lanes = _mm256_setr_ps(0.f, 1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f);
  const int patch_rows = std::max(end_is - start_is + 1, 0);
  bool vertical = false;
  for (int from = 0; from < w;) {
    // With a mask the 8 pixels start at the next one it takes.
    if (m)
      while (from < w && m[from] == 0) ++from;
    if (from == w) break;
    const int x = std::min(from, w - 8);
    from = x + 8;
    if (!vertical) {
      vertical = true;
      VerticalWeights(D, y, start_is, patch_rows, t);
    }
    const int js_begin = first[x], js_end = last[x + 7];
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + x));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(last + x));
    Covers(lo, hi, js_begin, js_end, t);
    const float* covers = reinterpret_cast<const float*>(t.on.data());
    const __m256 a =
        _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(i0 + x))));
    const __m256 xs = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(x)), lanes);
    __m256 su = zero, sv = zero, sc = zero;
    for (int r = 0; r < patch_rows; ++r) {
      const float* sx = D.Sx + (start_is + r) * ws;
      const float* sy = D.Sy + (start_is + r) * ws;
      const float* fyr = t.fy.data() + r * ws;
      const float* gyr = t.gy.data() + r * ws;
      const int32_t* offset = t.offset.data() + r * ws;
      for (int js = js_begin; js <= js_end; ++js) {
        const __m256 uu = _mm256_set1_ps(sx[js]), vv = _mm256_set1_ps(sy[js]);
        const __m256 xm = _mm256_min_ps(xmax, _mm256_max_ps(zero, _mm256_add_ps(xs, uu)));
        const __m256i xl = _mm256_cvttps_epi32(xm);
        const __m256 xlf = _mm256_cvtepi32_ps(xl);
        // The lanes' columns rise with the lane, at most 8 apart (a clamp only draws them together), so the
        // 16 bytes from the first lane's column hold every lane's two texels.
        const __m128i xl_low = _mm256_castsi256_si128(xl);
        const __m256i left = _mm256_or_si256(_mm256_sub_epi32(xl, _mm256_broadcastd_epi32(xl_low)), high);
        const uint8_t* b0 = plane + offset[js] + _mm_cvtsi128_si32(xl_low);
        const uint8_t* b1 = b0 + step;
        __m256 p0l, p0r, p1l, p1r;  // rows yl and yl + 1 at columns xl and xl + 1
        if (b1 <= last_window) {
          Texels(b0, left, _mm256_add_epi32(left, next), p0l, p0r);
          Texels(b1, left, _mm256_add_epi32(left, next), p1l, p1r);
        } else {
          // Near the plane's end the window is its last 16 bytes, the lanes' texels among them.
          const uint8_t* w0 = std::min(b0, last_window);
          const __m256i l0 = _mm256_add_epi32(left, _mm256_set1_epi32(static_cast<int>(b0 - w0)));
          const __m256i l1 = _mm256_add_epi32(left, _mm256_set1_epi32(static_cast<int>(b1 - last_window)));
          Texels(w0, l0, _mm256_add_epi32(l0, next), p0l, p0r);
          Texels(last_window, l1, _mm256_add_epi32(l1, next), p1l, p1r);
        }
        const __m256 fx = _mm256_sub_ps(xm, xlf), gx = _mm256_sub_ps(_mm256_add_ps(xlf, one), xm);
        const __m256 fy = _mm256_set1_ps(fyr[js]), gy = _mm256_set1_ps(gyr[js]);
        const __m256 diff = _mm256_sub_ps(
            _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(fx, fy), p1r),
                                                      _mm256_mul_ps(_mm256_mul_ps(gx, fy), p1l)),
                                        _mm256_mul_ps(_mm256_mul_ps(fx, gy), p0r)),
                          _mm256_mul_ps(_mm256_mul_ps(gx, gy), p0l)),
            a);
        const __m256 coef = _mm256_div_ps(one, _mm256_max_ps(_mm256_and_ps(diff, magnitude), one));
        // A lane the patch does not cover adds +0 to each sum, which leaves it as it is.
        const __m256 in = _mm256_loadu_ps(covers + 8 * (js - js_begin));
        su = _mm256_add_ps(su, _mm256_and_ps(_mm256_mul_ps(coef, uu), in));
        sv = _mm256_add_ps(sv, _mm256_and_ps(_mm256_mul_ps(coef, vv), in));
        sc = _mm256_add_ps(sc, _mm256_and_ps(coef, in));
      }
    }
    const __m256 fu = _mm256_div_ps(su, sc), fv = _mm256_div_ps(sv, sc);
    if (!m) {
      _mm256_storeu_ps(ux + x, fu);
      _mm256_storeu_ps(uy + x, fv);
    } else {
      const __m256i bytes = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m + x)));
      const __m256i keep = _mm256_xor_si256(_mm256_cmpeq_epi32(bytes, _mm256_setzero_si256()),
                                            _mm256_set1_epi32(-1));
      _mm256_maskstore_ps(ux + x, keep, fu);
      _mm256_maskstore_ps(uy + x, keep, fv);
    }
  }
}

}  // namespace flow
}  // namespace lumo
