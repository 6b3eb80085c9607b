// The shape players show a recording's picture in.
#pragma once

#include <cstdint>
#include <string>

namespace zor {

struct ShownShape {
  double width = 0.0;
  double height = 0.0;
  bool turned = false;  // width and height exchanged for a quarter turn
};

// A width x height picture of the file's video track (UTF-8 path) as players
// show it: the side its pixels' shape stretches made longer (not rounded),
// then, where the size lies as the track stores its pictures, exchanged for a
// quarter turn of the track's rotation. The size as it is when the track
// cannot be read.
ShownShape PictureShownShape(const std::string& path, int32_t width, int32_t height);

}  // namespace zor
