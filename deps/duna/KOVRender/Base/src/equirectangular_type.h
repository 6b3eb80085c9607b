// The projection of an equirectangular picture.
#pragma once

#include <cstdint>

namespace kovrender {

// 1 is a 180 degree panorama; every other value a full 360 degree one.
enum class EquirectangularType : int32_t { FULL = 0, HALF = 1 };

}  // namespace kovrender
