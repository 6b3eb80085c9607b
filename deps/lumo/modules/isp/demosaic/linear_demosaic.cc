/*
 * Bilinear averages of the raw mosaic fill all pixels inside the border, and since no pixel reads
 * another's output, a single phase is enough.
 */
#include "linear_demosaic.h"

#include "bayer.h"
#include "tiled_frame.h"

namespace lumo {
namespace isp {

void LinearDemosaic::runCPU() {
  const int W = width;
  const uint16_t* raw = src.ptr<uint16_t>();
  uint16_t* out = dst.ptr<uint16_t>();
  const uint32_t code = filter;
  RunTiledDemosaic(src, dst, code, output_type, tile_width, tile_height, 1,
                   [&](const DemosaicTile&, const cv::Rect& owned, int) {
    for (int y = owned.y; y < owned.y + owned.height; ++y) {
      for (int x = owned.x; x < owned.x + owned.width; ++x) {
        const int i = y * W + x;
        uint16_t* p = out + i * 3;
        const int own = ColorAt(code, y, x);
        const int L = raw[i - 1], R = raw[i + 1], U = raw[i - W], D = raw[i + W];
        if (own != kGreen) {
          // Red and blue are numbered 0 and 2, so 2 - own is the missing one; its samples sit on
          // the four diagonals.
          const int co = 2 - own;
          p[2 - own] = raw[i];
          // The shift rounds down, as in 47 >> 2 = 11, and a mean can't exceed its largest input,
          // so no clamp is needed.
          p[2 - kGreen] = static_cast<uint16_t>((L + R + U + D) >> 2);
          p[2 - co] = static_cast<uint16_t>((raw[i - W - 1] + raw[i - W + 1] + raw[i + W - 1] + raw[i + W + 1]) >> 2);
        } else {
          p[2 - kGreen] = raw[i];
          p[2 - ColorAt(code, y, x - 1)] = static_cast<uint16_t>((L + R) >> 1);
          p[2 - ColorAt(code, y - 1, x)] = static_cast<uint16_t>((U + D) >> 1);
        }
      }
    }
  });
}

}  // namespace isp
}  // namespace lumo
