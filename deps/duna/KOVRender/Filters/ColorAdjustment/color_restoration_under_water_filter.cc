/*
 * Pads the frame size for the underwater handle, runs the handle, and draws its output through a
 * matching texture crop. UpdateTextures decides auxFlag_ for the frame, and both SetInputTexture
 * and Draw follow it, so the sampled texture and the crop agree. The source size, padded size and
 * padding type are kept from UpdateTextures because Draw needs them to work out the crop.
 */
#include "color_restoration_under_water_filter.h"

#include <algorithm>

#include "color_restoration_under_water_handle.h"
#include "effect_programs.h"
#include "filter_blocks.h"

namespace kovrender {

const std::string ColorRestorationUnderWaterFilter::name = "ColorRestorationUnderWaterFilter";
const std::string ColorRestorationUnderWaterFilter::nickname = "ColorRestorationUnderWater";

struct ColorRestorationUnderWaterFilter::Private {
  std::shared_ptr<ColorRestorationUnderWaterHandle> handle_;
  std::string lutPath_;
  int srcWidth_ = 0;
  int srcHeight_ = 0;
  int paddedWidth_ = 0;
  int paddedHeight_ = 0;
  PaddingType paddingType_ = PaddingType::NONE;
  LogOnce passThrough;
};

ColorRestorationUnderWaterFilter::ColorRestorationUnderWaterFilter()
    : ColorRestorationUnderWaterFilter(CopyMode::DOUBLEBUFFER_COPY, ImageTransferType::AUTO, AlgoAccelType::AUTO, "") {}

ColorRestorationUnderWaterFilter::ColorRestorationUnderWaterFilter(CopyMode copyMode, ImageTransferType transferType,
                                                                   AlgoAccelType accelType, const std::string& lutPath)
    : d_(std::make_unique<Private>()) {
  d_->handle_ = std::make_shared<ColorRestorationUnderWaterHandle>(copyMode, transferType, accelType);
  d_->lutPath_ = lutPath;
}

ColorRestorationUnderWaterFilter::~ColorRestorationUnderWaterFilter() = default;

ColorRestorationUnderWaterHandle& ColorRestorationUnderWaterFilter::Handle() { return *d_->handle_; }
int ColorRestorationUnderWaterFilter::PaddedWidth() const { return d_->paddedWidth_; }
int ColorRestorationUnderWaterFilter::PaddedHeight() const { return d_->paddedHeight_; }
PaddingType ColorRestorationUnderWaterFilter::Padding() const { return d_->paddingType_; }

void ColorRestorationUnderWaterFilter::UpdateTextures(const std::vector<Torvik::Id>& textures,
                                                      const std::vector<Torvik::RenderPassItem>& inputPasses) {
  if (!HasInputPasses(textures, inputPasses)) return;
  const Torvik::TextureSetup setup = gfx().QueryTextureSetup(textures.front());
  const int W = setup.Width, H = setup.Height;
  // A different source serial id means the frames now come from another source; the handle is told
  // so through the last argument of Process.
  const bool reset = srcSerialId_ != lastSrcSerialId_;
  PaddingType padding = PaddingType::NONE;
  int padX = 0, padY = 0;
  // One unaligned side pads both. For 1920 x 1084, padX is 8 - 0 = 8 and padY is 8 - 4 = 4, giving
  // 1928 x 1088. An aligned side thus grows by a whole 8 and stays a multiple of 8.
  if (W % 8 != 0 || H % 8 != 0) {
    padding = PaddingType::MIRROR;
    padX = 8 - W % 8;
    padY = 8 - H % 8;
  }
  // The minimum is itself a multiple of 8, so raising a side to it keeps the alignment: a width of
  // 20 is padded to 24 and then raised to 32.
  const int paddedWidth = std::max(32, W + padX);
  const int paddedHeight = std::max(32, H + padY);
  // Both branches settle auxFlag_ before the base class gets the textures. Leaving it set after a
  // failed Init would keep an old corrected frame on screen.
  if (d_->handle_->Init(GetAppContext(), paddedWidth, paddedHeight, d_->lutPath_, padding)) {
    d_->handle_->Process(gfx(), textures.front(), inputPasses.front().PassId, reset);
    // Only a corrected frame is worth sampling.
    auxFlag_ = d_->handle_->HasResult();
  } else {
    LOG(3) << "ColorRestorationUnderWaterFilter :ColorRestorationUnderWaterFilter handle init failed";
    auxFlag_ = false;
  }
  FilterObject::UpdateTextures(textures);
  // These describe the same frame as auxFlag_. If only some of them were updated, Draw would crop
  // the new output with the old geometry.
  d_->srcWidth_ = W;
  d_->srcHeight_ = H;
  d_->paddedWidth_ = paddedWidth;
  d_->paddedHeight_ = paddedHeight;
  d_->paddingType_ = padding;
}

void ColorRestorationUnderWaterFilter::SetInputTexture(const Torvik::Id& texture) {
  if (!auxFlag_) {
    d_->passThrough("ColorRestorationUnderWaterFilter: no corrected frame, the input is drawn unchanged.");
    drawState_.FSTexture[0] = texture;
    return;
  }
  const Torvik::Id result = d_->handle_->OutputBuffer()->GetTorvikID();
  CHECK(result.IsValid());
  drawState_.FSTexture[0] = result;
}

// The region is set again on every draw, because the choice can change from frame to frame.
// Without the return to the identity matrix, a crop left from a padded frame would cut into the
// plain input.
void ColorRestorationUnderWaterFilter::Draw(const glm::vec4& viewport,
                                            const std::vector<Torvik::RenderPassItem*>& passes,
                                            const Torvik::PassAction& action) {
  // The unpadded input needs no crop.
  SetTextureMeshRegion(auxFlag_ ? ResolvePaddedTexCropMat(d_->paddedWidth_, d_->paddedHeight_, d_->srcWidth_,
                                                          d_->srcHeight_, d_->paddingType_)
                                : glm::mat4(1.0f));
  FilterObject::Draw(viewport, passes, action);
}

Torvik::ShaderSetup ColorRestorationUnderWaterFilter::GetShaderSetup() { return ColorPlusProgram::Setup(); }

}  // namespace kovrender
