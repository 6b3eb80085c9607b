/*
 * Opens the file just long enough to read its video track's pixel shape and rotation, then applies
 * both to the given size.
 */
#include "asset/shown_shape.h"

#include <cmath>
#include <utility>

#include "asset/media_asset_track.h"
#include "av_toolbox/demuxer.h"

namespace zor {

ShownShape PictureShownShape(const std::string& path, int32_t width, int32_t height) {
  ShownShape shape{double(width), double(height)};
  Demuxer demuxer(path, 0);
  demuxer.set_fast_parse(true);
  if (demuxer.Open(nullptr, nullptr) != 0 || !demuxer.video_stream()) return shape;
  const MediaAssetTrack track(demuxer.video_stream());
  const AVRational sar = track.sampleAspect;
  // 1440x1080 at 4:3 becomes 1920x1080; a ratio below one lengthens the height instead, so neither
  // side shrinks.
  if (sar.num > 0 && sar.den > 0 && sar.num > sar.den) shape.width = double(width) * sar.num / sar.den;
  if (sar.num > 0 && sar.den > 0 && sar.num < sar.den) shape.height = double(height) * sar.den / sar.num;
  // A size given upright already (a camera's own record of a turned take) stays as it is.
  const bool asStored = (width > height) == (track.width > track.height);
  const long quarters = std::lround(track.rotate / 90);
  // Odd quarters swap: 90 and -90 (quarters 1 and -1) do, 180 does not, nor does 45, which lies
  // off any quarter.
  if (asStored && std::fabs(track.rotate - 90.0 * quarters) < 1e-3 && quarters % 2 != 0) {
    std::swap(shape.width, shape.height);
    shape.turned = true;
  }
  return shape;
}

}  // namespace zor
