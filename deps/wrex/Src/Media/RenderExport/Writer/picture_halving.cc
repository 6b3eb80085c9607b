#include "picture_halving.h"

#include <emmintrin.h>

#include <cstddef>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace wrex {

namespace {

// n output bytes of rows a and b: the mean of bytes 2i, 2i + 1 of both rows,
// 16 at a time from the sums of byte pairs in 16-bit lanes.
void HalveRow(const uint8_t* a, const uint8_t* b, uint8_t* out, int n) {
  const __m128i low = _mm_set1_epi16(0x00FF), two = _mm_set1_epi16(2);
  const auto pairs = [low](const uint8_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_add_epi16(_mm_and_si128(v, low), _mm_srli_epi16(v, 8));
  };
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i s0 = _mm_add_epi16(_mm_add_epi16(pairs(a + 2 * i), pairs(b + 2 * i)), two);
    const __m128i s1 = _mm_add_epi16(_mm_add_epi16(pairs(a + 2 * i + 16), pairs(b + 2 * i + 16)), two);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_packus_epi16(_mm_srli_epi16(s0, 2), _mm_srli_epi16(s1, 2)));
  }
  for (; i < n; ++i) out[i] = uint8_t((a[2 * i] + a[2 * i + 1] + b[2 * i] + b[2 * i + 1] + 2) >> 2);
}

// n output pairs of interleaved UV rows a and b: each channel by its own mean.
void HalvePairRow(const uint8_t* a, const uint8_t* b, uint8_t* out, int n) {
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 2; ++c)
      out[2 * i + c] = uint8_t((a[4 * i + c] + a[4 * i + 2 + c] + b[4 * i + c] + b[4 * i + 2 + c] + 2) >> 2);
}

// `width` output bytes (pairs with `pairs`) of each of `height` rows.
void HalvePlane(const uint8_t* in, int inLinesize, uint8_t* out, int outLinesize, int width, int height,
                bool pairs) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* a = in + ptrdiff_t(2 * y) * inLinesize;
    uint8_t* o = out + ptrdiff_t(y) * outLinesize;
    if (pairs)
      HalvePairRow(a, a + inLinesize, o, width);
    else
      HalveRow(a, a + inLinesize, o, width);
  }
}

}  // namespace

bool CanHalvePicture(int format, int inWidth, int inHeight, int outWidth, int outHeight) {
  return (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_NV12) && outWidth > 0 && outHeight > 0 &&
         outWidth % 2 == 0 && outHeight % 2 == 0 && inWidth == 2 * outWidth && inHeight == 2 * outHeight;
}

void HalvePicture(int format, const uint8_t* const in[], const int inLinesize[], uint8_t* const out[],
                  const int outLinesize[], int outWidth, int outHeight) {
  HalvePlane(in[0], inLinesize[0], out[0], outLinesize[0], outWidth, outHeight, false);
  if (format == AV_PIX_FMT_NV12) {
    HalvePlane(in[1], inLinesize[1], out[1], outLinesize[1], outWidth / 2, outHeight / 2, true);
    return;
  }
  for (int p = 1; p < 3; ++p)
    HalvePlane(in[p], inLinesize[p], out[p], outLinesize[p], outWidth / 2, outHeight / 2, false);
}

}  // namespace wrex
