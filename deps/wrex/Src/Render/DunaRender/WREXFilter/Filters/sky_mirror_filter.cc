/*
 * Both filters take the pass-through setup and so draw a plain copy; neither overrides ApplyParams
 * to send a parameter block.
 */
#include "sky_mirror_filter.h"

#include "passthrough_program.h"

namespace wrex::frender {

KOV_FILTER_NAMES_DEFINE(SkyMirrorFilter, "FSkyMirrorFilter", "FSkyMirrorFilterNick")
KOV_FILTER_NAMES_DEFINE(SkyMirrorCropFilter, "FSkyMirrorCropFilter", "FSkyMirrorCropFilterNick")

Torvik::ShaderSetup SkyMirrorFilter::GetShaderSetup() { return PassThroughSetup(); }
Torvik::ShaderSetup SkyMirrorCropFilter::GetShaderSetup() { return PassThroughSetup(); }

}  // namespace wrex::frender
