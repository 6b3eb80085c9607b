// CPU references of the readers' conversions: the exact coefficients, chroma
// as the mean of each 2x2 block.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace kovrender {
namespace reference {

// Pixel (x, y) of the picture as read: top row first, i.e. the pattern's last row.
inline const uint8_t* At(const std::vector<uint8_t>& pattern, int w, int h, int x, int y) {
  return &pattern[(size_t(h - 1 - y) * w + x) * 4];
}

struct Coeffs {
  double yr, yg, yb, ur, ug, ub, vr, vg, vb, yoff, coff, yscale, cscale;
};
inline Coeffs CoeffsOf(bool bt709, bool full) {
  Coeffs c = bt709 ? Coeffs{0.2126, 0.7152, 0.0722, -0.1146, -0.3854, 0.5, 0.5, -0.4542, -0.0458}
                   : Coeffs{0.299, 0.587, 0.114, -0.16874, -0.33126, 0.5, 0.5, -0.41869, -0.08131};
  c.yscale = full ? 1 : 219.0 / 255;
  c.cscale = full ? 1 : 224.0 / 255;
  c.yoff = full ? 0 : 16;
  c.coff = 128;
  return c;
}

// Max difference of the frame's planes from the reference (2x2 chroma mean).
inline int YuvError(const AVFrame* f, const std::vector<uint8_t>& pattern, bool bt709, bool full) {
  const Coeffs c = CoeffsOf(bt709, full);
  const int w = f->width, h = f->height;
  int maxErr = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = At(pattern, w, h, x, y);
      const double Y = c.yoff + c.yscale * (c.yr * p[0] + c.yg * p[1] + c.yb * p[2]);
      maxErr = std::max(maxErr, int(std::lround(std::fabs(f->data[0][y * f->linesize[0] + x] - Y))));
    }
  }
  for (int y = 0; y < h / 2; ++y) {
    for (int x = 0; x < w / 2; ++x) {
      double r = 0, gg = 0, b = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const uint8_t* p = At(pattern, w, h, 2 * x + dx, 2 * y + dy);
          r += p[0] / 4.0;
          gg += p[1] / 4.0;
          b += p[2] / 4.0;
        }
      const double U = c.coff + c.cscale * (c.ur * r + c.ug * gg + c.ub * b);
      const double V = c.coff + c.cscale * (c.vr * r + c.vg * gg + c.vb * b);
      int u, v;
      if (f->format == AV_PIX_FMT_NV12) {
        u = f->data[1][y * f->linesize[1] + 2 * x];
        v = f->data[1][y * f->linesize[1] + 2 * x + 1];
      } else {
        u = f->data[1][y * f->linesize[1] + x];
        v = f->data[2][y * f->linesize[2] + x];
      }
      maxErr = std::max({maxErr, int(std::lround(std::fabs(u - U))), int(std::lround(std::fabs(v - V)))});
    }
  }
  return maxErr;
}

}  // namespace reference
}  // namespace kovrender
