#include "ldi_demosaic.h"

#include <cstdlib>

#include "bayer.h"
#include "tiled_frame.h"

namespace lumo {
namespace isp {

namespace {

// base + the inverse-gradient weighted mean of the four differences, clamped to 0 .. white.
inline uint16_t Weighted(int base, const int g[4], const int d[4], int white) {
  const float T = ((1.0f / g[0] + 1.0f / g[1]) + 1.0f / g[2]) + 1.0f / g[3];
  int num = 0, den = 0;
  for (int k = 0; k < 4; ++k) {
    const int w = static_cast<int>((128.0f / g[k]) / T);
    num += w * d[k];
    den += w;
  }
  int v = base + (den != 0 ? num / den : 0);
  if (v < 0) v = 0;
  if (v > white) v = white;
  return static_cast<uint16_t>(v);
}

}  // namespace

void LDIDemosaic::runCPU() {
  const int W = width;
  const int white = whiteCeiling();
  const uint16_t* raw = src.ptr<uint16_t>();
  uint16_t* out = dst.ptr<uint16_t>();
  const uint32_t code = filter;
  auto r = [&](int i) { return static_cast<int>(raw[i]); };
  auto G = [&](int i) { return static_cast<int>(out[i * 3 + 2 - kGreen]); };
  // Gradients N, S, W, E around the raw sample at i (the green pass and the pass at green sites).
  auto AxisGradients = [&](int i, int g[4]) {
    const int C = r(i), U = r(i - W), D = r(i + W), L = r(i - 1), R = r(i + 1);
    g[0] = (std::abs(L - r(i - 2 * W - 1)) >> 1) + (std::abs(R - r(i - 2 * W + 1)) >> 1) + std::abs(U - D) + 1 +
           std::abs(C - r(i - 2 * W));
    g[1] = (std::abs(L - r(i + 2 * W - 1)) >> 1) + (std::abs(R - r(i + 2 * W + 1)) >> 1) + std::abs(U - D) + 1 +
           std::abs(C - r(i + 2 * W));
    g[2] = (std::abs(U - r(i - W - 2)) >> 1) + (std::abs(D - r(i + W - 2)) >> 1) + std::abs(L - R) + 1 +
           std::abs(C - r(i - 2));
    g[3] = (std::abs(U - r(i - W + 2)) >> 1) + (std::abs(D - r(i + W + 2)) >> 1) + std::abs(L - R) + 1 +
           std::abs(C - r(i + 2));
  };

  RunTiledDemosaic(src, dst, code, output_type, tile_width, tile_height, 3,
                   [&](const DemosaicTile&, const cv::Rect& owned, int phase) {
    for (int y = owned.y; y < owned.y + owned.height; ++y) {
      for (int x = owned.x; x < owned.x + owned.width; ++x) {
        const int i = y * W + x;
        uint16_t* p = out + i * 3;
        const int own = ColorAt(code, y, x);
        const int C = r(i), U = r(i - W), D = r(i + W), L = r(i - 1), R = r(i + 1);
        const int UU = r(i - 2 * W), DD = r(i + 2 * W), LL = r(i - 2), RR = r(i + 2);
        if (phase == 0) {
          // Green at red and blue from the four axis directions.
          if (own == kGreen) {
            p[2 - kGreen] = raw[i];
            continue;
          }
          int g[4];
          AxisGradients(i, g);
          const int d[4] = {U - ((C + UU) >> 1), D - ((C + DD) >> 1), L - ((C + LL) >> 1), R - ((C + RR) >> 1)};
          p[2 - kGreen] = Weighted(C, g, d, white);
        } else if (phase == 1) {
          // The other chroma at red and blue from the four diagonals.
          if (own == kGreen) continue;
          p[2 - own] = raw[i];
          const int Gc = G(i);
          const int n[4] = {i - W - 1, i - W + 1, i + W - 1, i + W + 1};      // UL, UR, DL, DR
          const int far[4] = {i - 2 * W - 2, i - 2 * W + 2, i + 2 * W - 2, i + 2 * W + 2};
          const int opposite[4] = {3, 2, 1, 0};
          int g[4], d[4];
          for (int k = 0; k < 4; ++k) {
            g[k] = std::abs(C - r(far[k])) + std::abs(G(n[k]) - Gc) + std::abs(r(n[k]) - r(n[opposite[k]])) + 1;
            d[k] = r(n[k]) - G(n[k]);
          }
          const int co = ColorAt(code, y - 1, x - 1);
          p[2 - co] = Weighted(Gc, g, d, white);
        } else {
          // Red and blue at green from the four axis neighbours.
          if (own != kGreen) continue;
          int g[4];
          AxisGradients(i, g);
          const int n[4] = {i - W, i + W, i - 1, i + 1};
          for (int channel : {0, 2}) {
            int d[4];
            for (int k = 0; k < 4; ++k) d[k] = out[n[k] * 3 + channel] - G(n[k]);
            p[channel] = Weighted(C, g, d, white);
          }
        }
      }
    }
  });
}

}  // namespace isp
}  // namespace lumo
