// Which optional engine features the machine's OpenGL supports, probed once
// per process on a thread of its own.
#pragma once

#include "Gfx/GfxFeature.h"

namespace kovrender {

class GPULimits {
 public:
  static bool IsFeatureSupport(Torvik::GfxFeature::Code feature);
};

}  // namespace kovrender
