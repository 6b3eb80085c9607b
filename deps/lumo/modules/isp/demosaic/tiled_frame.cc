/*
 * Splits the frame into overlapping tiles and runs a kernel over them in parallel, one phase at a
 * time, around a simply averaged border. The border pass goes first, because kernels read its
 * pixels as neighbours and overwrite the part that their tiles cover. Border and kernels both
 * store colour c in channel 2 - c, so a single exchange at the end can reorder the whole frame.
 */
#include "tiled_frame.h"

#include <tbb/parallel_for.h>

#include <utility>

#include "bayer.h"

namespace lumo {
namespace isp {

std::vector<DemosaicTile> MakeDemosaicTiles(int width, int height, int tw, int th) {
  std::vector<DemosaicTile> tiles;
  if (width <= 0 || height <= 0 || tw <= 2 || th <= 2) return tiles;
  // With width 200 and tw 64, nx = 251 / 62 = 4 and the last tile starts at 190 with width 6. The
  // last tile is at least 3 wide, so one column remains after the shared two. At width 10 or less
  // there are no tiles, and the five-pixel border covers everything.
  const int nx = (width + tw - 13) / (tw - 2);
  const int ny = (height + th - 13) / (th - 2);
  if (nx <= 0 || ny <= 0) return tiles;
  tiles.reserve(static_cast<size_t>(nx) * ny);
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      DemosaicTile t;
      t.x = (tw - 2) * i + 4;
      t.y = (th - 2) * j + 4;
      t.w = i == nx - 1 ? width - (tw - 2) * (nx - 1) - 8 : tw;
      t.h = j == ny - 1 ? height - (th - 2) * (ny - 1) - 8 : th;
      tiles.push_back(t);
    }
  }
  return tiles;
}

void DemosaicBorderPass(const cv::Mat& src, cv::Mat& dst, uint32_t filter, int border, bool swap_rb) {
  const int H = src.rows, W = src.cols;
  if (H <= 0 || W <= 0) return;
  auto visit = [&](int y, int x) {
    int sum[3] = {0, 0, 0}, count[3] = {0, 0, 0};
    for (int dy = -1; dy <= 1; ++dy) {
      const int yy = y + dy;
      if (yy < 0 || yy >= H) continue;
      const uint16_t* row = src.ptr<uint16_t>(yy);
      for (int dx = -1; dx <= 1; ++dx) {
        const int xx = x + dx;
        if (xx < 0 || xx >= W) continue;
        const int c = ColorAt(filter, yy, xx);
        if (c > 2) continue;
        sum[c] += row[xx];
        ++count[c];
      }
    }
    uint16_t* out = dst.ptr<uint16_t>(y) + x * 3;
    const int own = ColorAt(filter, y, x);
    for (int c = 0; c < 3; ++c) {
      const int channel = swap_rb ? c : 2 - c;
      if (c == own) {
        out[channel] = src.ptr<uint16_t>(y)[x];
      } else if (count[c] > 0) {
        // The mean rounds down. A colour absent from the clipped window, as can happen in a
        // one-row image, leaves its channel untouched.
        out[channel] = static_cast<uint16_t>(sum[c] / count[c]);
      }
    }
  };
  for (int y = 0; y < H; ++y) {
    if (y < border || y >= H - border) {
      for (int x = 0; x < W; ++x) visit(y, x);
    } else {
      for (int x = 0; x < std::min(border, W); ++x) visit(y, x);
      // Starting no earlier than border keeps narrow images from visiting a column twice.
      for (int x = std::max(W - border, border); x < W; ++x) visit(y, x);
    }
  }
}

cv::Rect OwnedTileRect(const std::vector<DemosaicTile>& tiles, int index) {
  const DemosaicTile& t = tiles[index];
  // Tile origins start at 4, so a larger value means there is a tile before this one that owns the
  // shared pixels.
  const int skip_x = t.x > 4 ? 2 : 0;
  const int skip_y = t.y > 4 ? 2 : 0;
  return cv::Rect(t.x + skip_x, t.y + skip_y, t.w - skip_x, t.h - skip_y);
}

void RunDemosaicTiles(const std::vector<DemosaicTile>& tiles, int phases, const DemosaicTileKernel& kernel) {
  const int n = static_cast<int>(tiles.size());
  for (int phase = 0; phase < phases; ++phase) {
    // parallel_for returns after all its tiles are done, which separates the phases. Within a
    // phase the kernel runs concurrently and must not read what other tiles are writing.
    tbb::parallel_for(tbb::blocked_range<int>(0, n, 1), [&](const tbb::blocked_range<int>& r) {
      for (int i = r.begin(); i < r.end(); ++i) kernel(tiles[i], OwnedTileRect(tiles, i), phase);
    });
  }
}

void RunTiledDemosaic(const cv::Mat& src, cv::Mat& dst, uint32_t filter, int output_type, int tw, int th,
                      int phases, const DemosaicTileKernel& kernel) {
  DemosaicBorderPass(src, dst, filter, 5, false);
  RunDemosaicTiles(MakeDemosaicTiles(src.cols, src.rows, tw, th), phases, kernel);
  if (output_type == 1) {
    tbb::parallel_for(0, dst.rows, [&](int y) {
      uint16_t* p = dst.ptr<uint16_t>(y);
      for (int x = 0; x < dst.cols; ++x) std::swap(p[x * 3], p[x * 3 + 2]);
    });
  }
}

}  // namespace isp
}  // namespace lumo
