/*
 * Interpolates green as a weighted mean of four neighbours, with weights looked up by gradient,
 * and then derives red and blue from colour differences. The table is shared by all calls and must
 * be built before its pointer is taken. Green is finished across the frame in phase 0, because
 * phase 1 reads it at neighbours that may belong to other tiles.
 */
#include "simple_demosaic.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "bayer.h"
#include "tiled_frame.h"

namespace lumo {
namespace isp {

std::vector<int32_t> invgrad;

void BuildInvGradTable() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::vector<int32_t> table(0x30000);
    for (size_t n = 0; n < table.size(); ++n) {
      // Adding 4 avoids dividing by zero and caps the weight: n = 0 gives 8192 and n = 12 gives
      // 4096. The last entry is still 36, so a sum of weights is never zero.
      table[n] = static_cast<int32_t>(16.0f / std::sqrt(static_cast<float>(n + 4)) * 1024.0f);
    }
    invgrad = std::move(table);
  });
}

namespace {

inline int Limit(int v, int maxv) { return v < 0 ? 0 : (v > maxv ? maxv : v); }

}  // namespace

void SimpleDemosaic::runCPU() {
  BuildInvGradTable();
  const int W = width;
  const int maxv = whiteCeiling();
  const uint16_t* raw = src.ptr<uint16_t>();
  uint16_t* out = dst.ptr<uint16_t>();
  const uint32_t code = filter;
  const int32_t* table = invgrad.data();
  auto r = [&](int i) { return static_cast<int>(raw[i]); };
  auto G = [&](int i) { return static_cast<int>(out[i * 3 + 2 - kGreen]); };

  // Phase 0: green everywhere. Phase 1: red and blue, reading final greens around the pixel.
  RunTiledDemosaic(src, dst, code, output_type, tile_width, tile_height, 2,
                   [&](const DemosaicTile&, const cv::Rect& owned, int phase) {
    for (int y = owned.y; y < owned.y + owned.height; ++y) {
      // c: the colour of the row's red or blue photosites.
      const int c = ColorAt(code, y, 0) != kGreen ? ColorAt(code, y, 0) : ColorAt(code, y, 1);
      for (int x = owned.x; x < owned.x + owned.width; ++x) {
        const int i = y * W + x;
        uint16_t* p = out + i * 3;
        const bool green = ColorAt(code, y, x) == kGreen;
        if (phase == 0) {
          if (green) {
            p[2 - kGreen] = static_cast<uint16_t>(std::min(r(i), maxv));
            continue;
          }
          const int w1 = W;
          // Three absolute differences of 16-bit samples add up to at most 196605, just below the
          // table's 196608 entries, so the lookup needs no bounds check.
          const int gN = std::abs(r(i + w1) - r(i - w1)) + std::abs(r(i) - r(i - 2 * w1)) +
                         std::abs(r(i - w1) - r(i - 3 * w1));
          const int gS = std::abs(r(i - w1) - r(i + w1)) + std::abs(r(i) - r(i + 2 * w1)) +
                         std::abs(r(i + w1) - r(i + 3 * w1));
          const int gW = std::abs(r(i + 1) - r(i - 1)) + std::abs(r(i) - r(i - 2)) + std::abs(r(i - 1) - r(i - 3));
          const int gE = std::abs(r(i - 1) - r(i + 1)) + std::abs(r(i) - r(i + 2)) + std::abs(r(i + 1) - r(i + 3));
          const int wN = table[gN], wS = table[gS], wW = table[gW], wE = table[gE];
          // Fits a signed 32-bit int even in the worst case: 65535 * 4 * 8192 = 2147450880.
          const int num = r(i - w1) * wN + r(i + w1) * wS + r(i - 1) * wW + r(i + 1) * wE;
          p[2 - kGreen] = static_cast<uint16_t>(Limit(num / (wN + wS + wW + wE), maxv));
        } else if (green) {
          p[2 - c] = static_cast<uint16_t>(Limit((r(i - 1) + r(i + 1) - G(i - 1) - G(i + 1)) / 2 + r(i), maxv));
          // The row's colour c lies left and right and goes to channel 2 - c. The colour above and
          // below is 2 - c, whose channel is therefore c.
          p[c] = static_cast<uint16_t>(Limit((r(i - W) + r(i + W) - G(i - W) - G(i + W)) / 2 + r(i), maxv));
        } else {
          const int diag_g = G(i - W - 1) + G(i - W + 1) + G(i + W - 1) + G(i + W + 1);
          const int diag_r = r(i - W - 1) + r(i - W + 1) + r(i + W - 1) + r(i + W + 1);
          // Subtracts the mean of green minus colour over the diagonals: G = 200, diag_g = 820 and
          // diag_r = 420 give 200 - 400 / 4 = 100.
          p[c] = static_cast<uint16_t>(Limit(G(i) - (diag_g - diag_r) / 4, maxv));
          p[2 - c] = static_cast<uint16_t>(std::min(r(i), maxv));
        }
      }
    }
  });
}

}  // namespace isp
}  // namespace lumo
