/*
 * Feeds the first input texture to the colour plus handle, sized to even sides, and samples the
 * handle's result texture in its place. Settings wait in the filter and reach the handle in
 * ConstructColorPlus, which UpdateTextures calls before it processes. SetInputTexture depends only
 * on whether the handle holds a result.
 */
#include "color_plus_filter.h"

#include "color_plus_handle.h"
#include "effect_programs.h"
#include "filter_blocks.h"

namespace kovrender {

const std::string ColorPlusFilter::name = "ColorPlusFilter";
const std::string ColorPlusFilter::nickname = "ColorPlus";

struct ColorPlusFilter::Private {
  Private(CopyMode c, ImageTransferType t, AlgoAccelType a) : handle(std::make_shared<ColorPlusHandle>(c, t, a)) {}
  std::shared_ptr<ColorPlusHandle> handle;
  ColorPlusMode mode = ColorPlusMode::HDR_DENOISE;
  LogOnce passThrough;
};

ColorPlusFilter::ColorPlusFilter()
    : ColorPlusFilter(CopyMode::DOUBLEBUFFER_COPY, ImageTransferType::AUTO, AlgoAccelType::AUTO) {}

ColorPlusFilter::ColorPlusFilter(CopyMode copyMode, ImageTransferType transferType, AlgoAccelType accelType)
    : d_(std::make_unique<Private>(copyMode, transferType, accelType)) {}

ColorPlusFilter::~ColorPlusFilter() = default;

ColorPlusHandle& ColorPlusFilter::Handle() { return *d_->handle; }

// Only stored here; the handle sees the new mode at the next ConstructColorPlus, so a change
// between frames applies from the next UpdateTextures.
void ColorPlusFilter::SetMode(ColorPlusMode mode) { d_->mode = mode; }

// The mode is written before Init so that Init already runs with it. The result is Init's own, and
// the caller must not process after false.
bool ColorPlusFilter::ConstructColorPlus(int width, int height, const Torvik::Id&) {
  d_->handle->mode_ = d_->mode;
  return d_->handle->Init(GetAppContext(), width, height, version, false);
}

void ColorPlusFilter::UpdateTextures(const std::vector<Torvik::Id>& textures,
                                     const std::vector<Torvik::RenderPassItem>& inputPasses) {
  if (!HasInputPasses(textures, inputPasses)) return;
  // Integer division drops an odd last row or column: 1921 x 1081 is handled as 1920 x 1080, and a
  // 1-pixel side becomes 0.
  const Torvik::TextureSetup setup = gfx().QueryTextureSetup(textures.front());
  // A failed Init (no buffers, empty size) leaves the input drawn unchanged.
  if (ConstructColorPlus(setup.Width / 2 * 2, setup.Height / 2 * 2, textures.front()))
    d_->handle->Process(gfx(), textures.front(), inputPasses.front().PassId);
  FilterObject::UpdateTextures(textures);
}

void ColorPlusFilter::SetInputTexture(const Torvik::Id& texture) {
  if (!d_->handle->HasResult()) {
    d_->passThrough("ColorPlusFilter: no colour plus result, the input is drawn unchanged.");
    drawState_.FSTexture[0] = texture;
    return;
  }
  const Torvik::Id result = d_->handle->ResultTexture();
  CHECK(result.IsValid()) << "false";
  drawState_.FSTexture[0] = result;
}

Torvik::ShaderSetup ColorPlusFilter::GetShaderSetup() { return ColorPlusProgram::Setup(); }

}  // namespace kovrender
