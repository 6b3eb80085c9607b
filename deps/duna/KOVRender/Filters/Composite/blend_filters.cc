/*
 * Feeds the blend programs their textures and parameter rows. A picture handed over before
 * initialisation is kept in a PictureTexture and loaded by InitResources; afterwards the update
 * methods load it at once and store the id in the program's fragment slot. Releasing destroys the
 * texture but keeps the picture, so a new InitResources call makes it again. Textures passed in
 * from outside are not under these labels, so dropping a picture leaves them alone.
 */
#include "blend_filters.h"

#include <cmath>

#include "effect_programs.h"
#include "filter_blocks.h"
#include "image_asset_source.h"

namespace kovrender {

KOV_FILTER_NAMES_DEFINE(AlphaBlendFilter, "AlphaBlendFilter", "AlphaBlend")
KOV_FILTER_NAMES_DEFINE(AlphaMaskBlendFilter, "AlphaMaskBlendFilter", "AlphaMaskBlend")
KOV_FILTER_NAMES_DEFINE(WatermarkFilter, "WatermarkFilter", "Watermark")
KOV_FILTER_NAMES_DEFINE(LottieFilter, "LottieFilter", "AlphaBlend")

void PictureTexture::Drop(Torvik::Gfx& gfx) {
  if (label == Torvik::InvalidResourceLabel) return;
  gfx.DestroyResources(label);
  label = Torvik::InvalidResourceLabel;
}

Torvik::Id PictureTexture::Load(Torvik::Gfx& gfx, bool flip) {
  Drop(gfx);
  // What is created between push and pop falls under the new label, which is what Drop later
  // destroys. Without a picture the result is InvalidId, though a label is still taken.
  gfx.PushResourceLabel();
  Torvik::TextureSetup hint = Torvik::TextureSetup::FromPixelData2D(1, 1, 1, Torvik::PixelFormat::RGBA8);
  hint.Sampler.MinFilter = Torvik::TextureFilterMode::Linear;
  hint.Sampler.MagFilter = Torvik::TextureFilterMode::Linear;
  hint.Sampler.WrapU = Torvik::TextureWrapMode::ClampToEdge;
  hint.Sampler.WrapV = Torvik::TextureWrapMode::ClampToEdge;
  Torvik::TextureSetup made;
  const Torvik::Id texture = image ? CreateTextureWithAsset(gfx, image.get(), hint, made, flip ? REVERSE : KEEP)
                                   : Torvik::Id::InvalidId();
  label = gfx.PopResourceLabel();
  return texture;
}

AlphaBlendFilter::AlphaBlendFilter() : fsParams_(std::make_unique<glm::vec4>(0.0f)) {}
AlphaBlendFilter::~AlphaBlendFilter() {
  if (appContext_) background_.Drop(gfx());
}
void AlphaBlendFilter::ReleaseResources() {
  if (appContext_) background_.Drop(gfx());
  FilterObject::ReleaseResources();
}
Torvik::ShaderSetup AlphaBlendFilter::GetShaderSetup() { return AlphaBlendProgram::Setup(); }
void AlphaBlendFilter::ApplyParams() { ApplyFragmentBlock(*this, *fsParams_); }

void AlphaBlendFilter::InitResources() {
  FilterObject::InitResources();
  // The argument is a copy of the pointer, so moving it back into background_.image keeps the same
  // picture.
  if (background_.image) UpdateBackgroundImage(background_.image);
}

Torvik::Id AlphaBlendFilter::UpdateBackgroundImage(std::shared_ptr<ImageAsset> image) {
  background_.image = std::move(image);
  if (!HasInited()) return Torvik::Id::InvalidId();
  drawState_.FSTexture[1] = background_.Load(gfx(), gfx().TextureCoordOrigin() == 1);
  return drawState_.FSTexture[1];
}

void AlphaBlendFilter::UpdateTextures(const std::vector<Torvik::Id>& textures) {
  if (textures.empty()) return;
  SetInputTexture(textures[0]);
  if (textures.size() > 1) {
    background_.Drop(gfx());  // the picture stays for a later re-initialisation
    // Should the filter be initialised again, a kept picture takes slot 1 back until the next call
    // with two textures.
    drawState_.FSTexture[1] = textures[1];
  }
}

AlphaMaskBlendFilter::AlphaMaskBlendFilter() = default;
AlphaMaskBlendFilter::~AlphaMaskBlendFilter() {
  if (!appContext_) return;
  background_.Drop(gfx());
  mask_.Drop(gfx());
}
void AlphaMaskBlendFilter::ReleaseResources() {
  if (appContext_) {
    background_.Drop(gfx());
    mask_.Drop(gfx());
  }
  FilterObject::ReleaseResources();
}
Torvik::ShaderSetup AlphaMaskBlendFilter::GetShaderSetup() { return AlphaMaskBlendProgram::Setup(); }

void AlphaMaskBlendFilter::InitResources() {
  FilterObject::InitResources();
  if (background_.image) UpdateBackgroundImage(background_.image);
  if (mask_.image) UpdateMaskImage(mask_.image);
}

Torvik::Id AlphaMaskBlendFilter::UpdateBackgroundImage(std::shared_ptr<ImageAsset> image) {
  background_.image = std::move(image);
  if (!HasInited()) return Torvik::Id::InvalidId();
  drawState_.FSTexture[2] = background_.Load(gfx(), gfx().TextureCoordOrigin() == 1);
  return drawState_.FSTexture[2];
}

Torvik::Id AlphaMaskBlendFilter::UpdateMaskImage(std::shared_ptr<ImageAsset> image) {
  mask_.image = std::move(image);
  if (!HasInited()) return Torvik::Id::InvalidId();
  // The program's slots are 0 for the mask, 1 for the frame and 2 for the background. The mask is
  // flipped whatever the texture origin, unlike the background.
  drawState_.FSTexture[0] = mask_.Load(gfx(), true);
  return drawState_.FSTexture[0];
}

void AlphaMaskBlendFilter::SetInputBackgroundTexture(const Torvik::Id& texture) {
  background_.Drop(gfx());
  // Forgetting the picture keeps a later InitResources from replacing this texture with it.
  background_.image.reset();
  drawState_.FSTexture[2] = texture;
}

void AlphaMaskBlendFilter::UpdateTextures(const std::vector<Torvik::Id>& textures) {
  CHECK(textures.size() <= 2) << "mask texture must load from asset or cpu image data";
  if (textures.empty()) return;
  SetInputTexture(textures[0]);
  if (textures.size() > 1) SetInputBackgroundTexture(textures[1]);
}

WatermarkFilter::WatermarkFilter() = default;
WatermarkFilter::~WatermarkFilter() {
  if (appContext_) watermark_.Drop(gfx());
}
void WatermarkFilter::ReleaseResources() {
  if (appContext_) watermark_.Drop(gfx());
  FilterObject::ReleaseResources();
}
Torvik::ShaderSetup WatermarkFilter::GetShaderSetup() { return WatermarkProgram::Setup(); }
void WatermarkFilter::ApplyParams() { ApplyFragmentBlock(*this, fsParams_); }

void WatermarkFilter::InitResources() {
  FilterObject::InitResources();
  if (watermark_.image) UpdateWatermarkImage(watermark_.image);
}

Torvik::Id WatermarkFilter::UpdateWatermarkImage(std::shared_ptr<ImageAsset> image) {
  watermark_.image = std::move(image);
  if (!HasInited()) return Torvik::Id::InvalidId();
  drawState_.FSTexture[1] = watermark_.Load(gfx(), true);
  return drawState_.FSTexture[1];
}

void WatermarkFilter::Draw(const glm::vec4& viewport, const std::vector<Torvik::RenderPassItem*>& passes,
                           const Torvik::PassAction& action) {
  const float w = viewport.z, h = viewport.w;
  // Stays square when slot 0 has no valid texture or its size is not positive.
  float r = 1.0f;
  if (drawState_.FSTexture[0].IsValid()) {
    const Torvik::TextureSetup s = gfx().QueryTextureSetup(drawState_.FSTexture[0]);
    if (s.Width > 0 && s.Height > 0) r = float(s.Width) / float(s.Height);
  }
  float cw = w, ch = h;
  // Fits the frame inside the viewport: 800 x 800 with a 1600 x 800 frame has r 2, and h * r =
  // 1600 exceeds 800, so ch is 400. Then sy is 0.5 and row 0 becomes (0, 0.25, 1, 0.75).
  if (h * r > w)
    ch = std::round(w / r);
  else if (h * r < w)
    cw = std::round(h * r);
  const float sx = cw / w, sy = ch / h;
  fsParams_[0] = glm::vec4((1 - sx) / 2, (1 - sy) / 2, sx + (1 - sx) / 2, sy + (1 - sy) / 2);
  // Corners as fractions of the viewport: origin (80, 40) and size (200, 100) in 800 x 800 give
  // (0.1, 0.05, 0.35, 0.175).
  fsParams_[1] = glm::vec4(watermarkOrigin_.x / w, watermarkOrigin_.y / h, (watermarkOrigin_.x + watermarkSize_.x) / w,
                           (watermarkOrigin_.y + watermarkSize_.y) / h);
  const bool clears = action.Flags & Torvik::PassAction::ClearC0;
  // The caller's clear colour reaches the program through this row, while the base draw gets a
  // default action in place of the caller's.
  fsParams_[2] = clears ? action.Color[0] : glm::vec4(0, 0, 0, 1);
  FilterObject::Draw(viewport, passes, Torvik::PassAction());
}

LottieFilter::LottieFilter() {
  // Rows 3 to 6 and 8 to 11 start as identity matrices; i = 2, for instance, sets z of rows 5 and
  // 10.
  for (int i = 0; i < 4; ++i) fsParams_[3 + i][i] = fsParams_[8 + i][i] = 1.0f;
  LOG(1) << " LottieFilter construct " << static_cast<const void*>(this);
}

LottieFilter::~LottieFilter() {
  LOG(1) << " LottieFilter destruct " << static_cast<const void*>(this);
  if (maskLabel_ != Torvik::InvalidResourceLabel && appContext_) gfx().DestroyResources(maskLabel_);
}

Torvik::ShaderSetup LottieFilter::GetShaderSetup() { return LottieProgram::Setup(); }
// The 17 rows go up as one block: the array is passed by reference, so sizeof gives 272 bytes and
// not a pointer's size.
void LottieFilter::ApplyParams() { ApplyFragmentBlock(*this, fsParams_); }

void LottieFilter::UpdateTextures(const std::vector<Torvik::Id>& textures) {
  // Both pictures are required at each call; one alone fails the check, though AlphaBlendFilter
  // accepts it.
  CHECK(textures.size() == 2) << " lottie input texture size error " << textures.size();
  drawState_.FSTexture[0] = textures[0];
  drawState_.FSTexture[1] = textures[1];
}

}  // namespace kovrender
