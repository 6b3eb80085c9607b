/*
 * Binds the current frame to image slot 0 and the background to slot 1, and uploads the ratio,
 * padded to four floats, for the blend program.
 */
#include "motion_blur_filter.h"

#include "filter_blocks.h"
#include "render_programs.h"

namespace wrex::frender {

KOV_FILTER_NAMES_DEFINE(MotionBlurFilter, "FMotionBlurFilter", "FMotionBlurFilterNick")

MotionBlurFilter::MotionBlurFilter() : params_(std::make_unique<Params>()) {}
MotionBlurFilter::~MotionBlurFilter() = default;

void MotionBlurFilter::SetInputTexture(const Torvik::Id& texture) { drawState_.FSTexture[0] = texture; }
void MotionBlurFilter::SetInputBackgroundTexture(const Torvik::Id& texture) { drawState_.FSTexture[1] = texture; }

// Only the first texture is used. An empty list keeps the frame already bound, and the background
// changes only through its own setter.
void MotionBlurFilter::UpdateTextures(const std::vector<Torvik::Id>& textures) {
  if (!textures.empty()) SetInputTexture(textures.front());
}

void MotionBlurFilter::InitResources() { FilterObject::InitResources(); }
void MotionBlurFilter::ApplyParams() { kovrender::ApplyFragmentBlock(*this, *params_); }
Torvik::ShaderSetup MotionBlurFilter::GetShaderSetup() { return kovrender::WREXMotionBlurProgram::Setup(); }

}  // namespace wrex::frender
