/*
 * Keeps its own copy of an RGBA image and uploads it to a texture in image slot 1. Data set before
 * the filter is inited is only stored and waits for UpdateOverlayImage; afterwards SetOverlayData
 * uploads at once.
 */
#include "overlay_filter.h"

#include "passthrough_program.h"
#include "texture_util.h"
#include "updatable_texture.h"

namespace wrex::frender {

KOV_FILTER_NAMES_DEFINE(OverlayFilter, "FOverlayFilter", "FOverlay")

OverlayFilter::OverlayFilter() = default;
OverlayFilter::~OverlayFilter() = default;

bool OverlayFilter::SetOverlayData(const std::vector<uint8_t>& rgba, int32_t& width, int32_t& height) {
  if (!IsRgbaByteCount("overlay", rgba.size(), width, height)) return false;
  // A new object each time leaves the previous image unchanged for holders of the pointer from
  // GetOverlayData.
  auto data = std::make_shared<OverlayData>();
  data->rgba = rgba;
  data->width = width;
  data->height = height;
  overlayData_ = data;
  if (HasInited()) return UpdateOverlayImage();
  return true;
}

bool OverlayFilter::UpdateOverlayImage() {
  // A 0x0 image with no bytes passes the byte count but stops here.
  if (!overlayData_ || overlayData_->rgba.empty()) return false;
  const OverlayData& d = *overlayData_;
  if (overlayLabel_ == Torvik::InvalidResourceLabel) {
    drawState_.FSTexture[1] = CreateUpdatableTexture(gfx(), d.width, d.height, overlayLabel_, overlaySetup_);
  } else {
    CHECK(drawState_.FSTexture[1].IsValid()) << " update overlay data met id Invalid";
  }
  return kovrender::UpdateTextureContentWithRgbData(gfx(), drawState_.FSTexture[1], overlaySetup_, d.rgba.data(),
                                                    d.width, d.height, kovrender::KEEP);
}

void OverlayFilter::ReleaseResources() {
  if (appContext_) DropUpdatableTexture(gfx(), overlayLabel_);
  // The pixels in overlayData_ survive the release, so UpdateOverlayImage can make the texture
  // again.
  overlayLabel_ = Torvik::InvalidResourceLabel;
  kovrender::InputSlotFilter::ReleaseResources();
}

void OverlayFilter::ApplyParams() { ApplyPassThroughParams(*this); }
Torvik::ShaderSetup OverlayFilter::GetShaderSetup() { return PassThroughSetup(); }

}  // namespace wrex::frender
