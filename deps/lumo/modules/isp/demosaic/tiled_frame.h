// The tiled frame of the integer demosaicers: tile grid, the border pass around it, phased tile
// passes and the final channel exchange.
#pragma once

#include <functional>
#include <opencv2/core.hpp>
#include <vector>

namespace lumo {
namespace isp {

struct DemosaicTile {
  int x, y, w, h;
};

// Tiles covering columns 4 .. W - 5 and rows 4 .. H - 5, neighbours sharing two columns or rows.
std::vector<DemosaicTile> MakeDemosaicTiles(int width, int height, int tile_width, int tile_height);

// Every pixel within `border` of the image edge from its clipped 3 x 3 window: its own colour
// keeps the raw value, the others get the window's mean. swap_rb writes colour c to channel c.
void DemosaicBorderPass(const cv::Mat& src, cv::Mat& dst, uint32_t filter, int border, bool swap_rb);

// The part of a tile whose pixels it writes: the columns and rows it shares with the tile before it
// belong to that tile, so every pixel has one writer.
cv::Rect OwnedTileRect(const std::vector<DemosaicTile>& tiles, int index);

// Runs kernel(tile, owned, phase) over all tiles in parallel, phase after phase: a phase ends for
// every tile before the next begins, so a kernel reads its neighbours' results of earlier phases.
using DemosaicTileKernel = std::function<void(const DemosaicTile& tile, const cv::Rect& owned, int phase)>;
void RunDemosaicTiles(const std::vector<DemosaicTile>& tiles, int phases, const DemosaicTileKernel& kernel);

// The whole frame: border pass (5 pixels), the tile phases, then colour c to channel c when
// output_type is 1.
void RunTiledDemosaic(const cv::Mat& src, cv::Mat& dst, uint32_t filter, int output_type, int tile_width,
                      int tile_height, int phases, const DemosaicTileKernel& kernel);

}  // namespace isp
}  // namespace lumo
