// Sizes, map views and the equirectangular grid of the stillwake maps.
#pragma once

#include <cstdint>

#include "project_boundary.h"

namespace stillwake {

struct Size {
  int32_t width = 0;
  int32_t height = 0;
  Size() = default;
  Size(int32_t w, int32_t h) : width(w), height(h) {}
  bool operator==(const Size& o) const { return width == o.width && height == o.height; }
};

// Row-major float pairs; stride counted in pairs.
struct MapView {
  float* data = nullptr;
  int64_t rows = 0;
  int64_t cols = 0;
  int64_t stride = 0;
  float* at(int64_t r, int64_t c) const { return data + 2 * (r * stride + c); }
  MapView block(int64_t firstRow, int64_t count) const { return {at(firstRow, 0), count, cols, stride}; }
};

}  // namespace stillwake

namespace zor {
namespace internal {

// Equirectangular output grid: longitude offset, radians per pixel and back.
struct EquirectangleProjection {
  double offset = 0;
  double scale[2] = {0, 0};
  double invScale[2] = {0, 0};
};

}  // namespace internal
}  // namespace zor
