/*
 * Converts in floating point in two passes over the source: one luma sample per pixel, then one
 * chroma pair per 2x2 block. Null planes or an empty size return -1 before anything is written.
 */
#include "codec/rgb_to_i420_bt709.h"

#include <algorithm>
#include <cmath>

namespace zor {

namespace {

constexpr double kKr = 0.2126;
constexpr double kKb = 0.0722;
constexpr double kKg = 1.0 - kKr - kKb;

// Rounds half up, then clamps: 99.5 becomes 100 and 256 becomes 255.
uint8_t Clip(double x) { return uint8_t(std::min(255.0, std::max(0.0, std::floor(x + 0.5)))); }

}  // namespace

int ArgbToI420Bt709(const uint8_t* src, int srcStride, uint8_t* y, int yStride, uint8_t* u, int uStride, uint8_t* v,
                    int vStride, int width, int height, bool fullRange) {
  if (!src || !y || !u || !v || width <= 0 || height <= 0) return -1;
  // Limited range puts black at 16 and white at 16 + 219 = 235.
  const double ys = fullRange ? 255.0 / 255.0 : 219.0 / 255.0;
  const double cs = fullRange ? 255.0 / 255.0 : 224.0 / 255.0;
  const double yo = fullRange ? 0.0 : 16.0;
  for (int row = 0; row < height; ++row) {
    const uint8_t* p = src + int64_t(row) * srcStride;
    uint8_t* out = y + int64_t(row) * yStride;
    for (int col = 0; col < width; ++col, p += 4) out[col] = Clip(yo + ys * (kKr * p[2] + kKg * p[1] + kKb * p[0]));
  }
  for (int row = 0; row < (height + 1) / 2; ++row) {
    for (int col = 0; col < (width + 1) / 2; ++col) {
      double r = 0, g = 0, b = 0;
      int n = 0;
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          // Odd sizes repeat the edge: at width 5 the third block reads column 4 twice, so n is
          // still 4.
          const int sy = std::min(2 * row + dy, height - 1), sx = std::min(2 * col + dx, width - 1);
          const uint8_t* p = src + int64_t(sy) * srcStride + 4 * sx;
          b += p[0];
          g += p[1];
          r += p[2];
          ++n;
        }
      }
      r /= n;
      g /= n;
      b /= n;
      const double luma = kKr * r + kKg * g + kKb * b;
      // The divisor brings the difference to at most 127.5 either way; pure blue in limited range
      // gives 128 + 112 = 240.
      u[int64_t(row) * uStride + col] = Clip(128.0 + cs * (b - luma) / (2.0 * (1.0 - kKb)));
      v[int64_t(row) * vStride + col] = Clip(128.0 + cs * (r - luma) / (2.0 * (1.0 - kKr)));
    }
  }
  return 0;
}

}  // namespace zor
