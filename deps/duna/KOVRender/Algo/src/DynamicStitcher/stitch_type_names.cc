/*
 * Turns blender and compute type values into log text; a compute type outside the three cases
 * leaves the switch and is shown by its number.
 */
#include "stitch_type_names.h"

namespace kovrender {

std::string BlendTypeToString(zor::BLENDERTYPE type) { return zor::blenderTypeName(type); }

std::string ComputeTypeToString(stillwake::StillwakeRender2::ComputeType type) {
  switch (type) {
    case stillwake::StillwakeRender2::CPU: return "CPU";
    case stillwake::StillwakeRender2::METAL: return "METAL";
    case stillwake::StillwakeRender2::VULKAN: return "VULKAN";
  }
  return "UNKONW COMPUTE TYPE:" + std::to_string(static_cast<int>(type));
}

}  // namespace kovrender
