// The sky mirror filters: known by name only.
#pragma once

#include "named_filter.h"

namespace wrex::frender {

class SkyMirrorFilter : public kovrender::InputSlotFilter {
  KOV_FILTER_NAMES
  Torvik::ShaderSetup GetShaderSetup() override;
};

class SkyMirrorCropFilter : public kovrender::InputSlotFilter {
  KOV_FILTER_NAMES
  Torvik::ShaderSetup GetShaderSetup() override;
};

}  // namespace wrex::frender
