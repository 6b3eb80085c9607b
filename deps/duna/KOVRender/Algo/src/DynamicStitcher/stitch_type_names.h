// Names of the seam blender types and the stillwake compute types for log lines.
#pragma once

#include <string>

#include "SeamlessBlender.h"
#include "stillwake_render2.h"

namespace kovrender {

// "UNKONW BLENDERTYPE:" and the number past VULKAN.
std::string BlendTypeToString(zor::BLENDERTYPE type);
// "CPU", "METAL", "VULKAN"; "UNKONW COMPUTE TYPE:" and the number otherwise.
std::string ComputeTypeToString(stillwake::StillwakeRender2::ComputeType type);

}  // namespace kovrender
