#pragma once

#include <cstdint>

namespace repair {

struct Resolution {
  int32_t width = 0;
  int32_t height = 0;
  bool isRotated = false;  // width and height exchanged for a 90-degree turn
};

}  // namespace repair
