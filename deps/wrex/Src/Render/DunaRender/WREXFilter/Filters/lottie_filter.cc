/*
 * Packs a transition's transforms, blurs and mask state into one uniform block that ApplyParams
 * uploads whole. Update is the per-frame entry: each part of the info that is absent switches its
 * flag in the block off, so nothing lingers from an earlier frame. The mask lives in a texture in
 * image slot 2, reused while its size stays the same. SetOutputSize has to come before the
 * transforms, which take their aspect from it.
 */
#include "lottie_filter.h"

#include <cmath>

#include "effect_programs.h"
#include "filter_blocks.h"
#include "texture_util.h"
#include "updatable_texture.h"

namespace wrex::frender {

KOV_FILTER_NAMES_DEFINE(LottieFilter, "FLottieFilter", "FLottieFilterNick")

namespace {

// Columns of S(1/sx, 1/sy) * R(rotation) * T(-dx, dy * aspect) into vec[first .. first + 3].
void StoreTransform(float (*vec)[4], int first, float dx, float dy, float sx, float sy, float rotation, float aspect) {
  // The product is written out by hand, and the third column is zero because z plays no part. With
  // dx 0.25, dy 0, both scales 2 and no rotation, the first two columns hold 0.5 on the diagonal
  // and the last is (-0.125, 0, 0, 1): doubling the image halves the coordinates looked up.
  const float c = std::cos(rotation), s = std::sin(rotation);
  const float tx = -dx, ty = dy * aspect;
  const float col[4][4] = {{c / sx, s / sy, 0.0f, 0.0f},
                           {-s / sx, c / sy, 0.0f, 0.0f},
                           {0.0f, 0.0f, 0.0f, 0.0f},
                           {(c * tx - s * ty) / sx, (s * tx + c * ty) / sy, 0.0f, 1.0f}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) vec[first + i][j] = col[i][j];
}

// A turned or shrunken image no longer covers the output, so a scale of 0.5 gives 1, while scale 1
// without rotation gives 0.
float NeedsMirror(float rotation, float sx, float sy) {
  return rotation != 0.0f || sx < 1.0f || sy < 1.0f ? 1.0f : 0.0f;
}

}  // namespace

LottieFilter::LottieFilter() : params_(std::make_unique<LottieParams>()) {}
LottieFilter::~LottieFilter() = default;

void LottieFilter::SetOutputSize(float width, float height) {
  params_->fsParam.vec[0][0] = width;
  params_->fsParam.vec[0][1] = height;
}

void LottieFilter::SetTransitionTransform(const std::shared_ptr<TransitionTransform>& t) {
  auto& v = params_->fsParam.vec;
  v[7][0] = t->inOpacity;
  v[12][0] = t->outOpacity;
  const float width = v[0][0], height = v[0][1];
  // The aspect stays 1 when no output size is set, which avoids dividing by zero; 1920x1080 gives
  // 0.5625.
  float aspect = 1.0f;
  if (std::fabs(width) < 1e-6f || std::fabs(height) < 1e-6f)
    LOG(3) << std::fixed << " error lottie render wh (" << width << "x" << height << ")";
  else
    aspect = height / width;
  StoreTransform(v, 3, t->inPositionX - t->inAnchorX, t->inPositionY - t->inAnchorY, t->inScaleX, t->inScaleY,
                 t->inRotation, aspect);
  StoreTransform(v, 8, t->outPositionX - t->outAnchorX, t->outPositionY - t->outAnchorY, t->outScaleX, t->outScaleY,
                 t->outRotation, aspect);
  v[7][1] = NeedsMirror(t->inRotation, t->inScaleX, t->inScaleY);
  v[12][1] = NeedsMirror(t->outRotation, t->outScaleX, t->outScaleY);
  // Marks the transforms as present; Update clears this slot when there is none.
  v[15][3] = 1.0f;
}

void LottieFilter::Update(const std::shared_ptr<LottieUpdateInfo>& info) {
  auto& fs = params_->fsParam;
  if (info && info->transform)
    SetTransitionTransform(info->transform);
  else
    fs.vec[15][3] = 0.0f;
  if (info && info->blur) {
    const BlurEffect& b = *info->blur;
    fs.blurOn = 1.0f;
    // The values stand in the same order as kSlots, so the two lists must change together. Vector
    // 12 x and y already hold the outgoing opacity and mirror flag, and 13 y is left alone.
    const float values[12] = {b.inBlurStrength,   b.inBlurDirection,  b.inRadialAmount,   b.inRadialCenterX,
                              b.inRadialCenterY,  b.inRadialType,     b.outBlurStrength,  b.outBlurDirection,
                              b.outRadialAmount,  b.outRadialCenterX, b.outRadialCenterY, b.outRadialType};
    // 12 z, 12 w, 13 x, 13 z, 13 w, 14 x .. 14 w, 15 x .. 15 z
    static const int kSlots[12][2] = {{12, 2}, {12, 3}, {13, 0}, {13, 2}, {13, 3}, {14, 0},
                                      {14, 1}, {14, 2}, {14, 3}, {15, 0}, {15, 1}, {15, 2}};
    for (int i = 0; i < 12; ++i) fs.vec[kSlots[i][0]][kSlots[i][1]] = values[i];
  } else {
    fs.blurOn = 0.0f;
  }
  if (info && info->lottie) {
    int32_t w = info->lottie->width, h = info->lottie->height;
    SetLottieRGBAData(info->lottie->data, info->lottie->size, w, h);
  } else {
    dropLottieTexture();
    fs.hasMask = 0.0f;
    lottieWidth_ = lottieHeight_ = 0;
  }
}

// Clearing the slot along with the label keeps a later draw from naming a destroyed texture.
void LottieFilter::dropLottieTexture() {
  if (lottieLabel_ != Torvik::InvalidResourceLabel) DropUpdatableTexture(gfx(), lottieLabel_);
  drawState_.FSTexture[2] = Torvik::Id::InvalidId();
}

void LottieFilter::ReleaseResources() {
  if (appContext_) dropLottieTexture();
  lottieWidth_ = lottieHeight_ = 0;
  kovrender::InputSlotFilter::ReleaseResources();
}

bool LottieFilter::SetLottieRGBAData(const uint8_t* data, size_t size, int32_t& width, int32_t& height) {
  CHECK(width > 0 && height > 0) << " error w " << width << " or h " << height;
  // Null data skips the byte count: the texture is still made or kept at this size, but nothing is
  // uploaded and the result is false.
  if (data && !IsRgbaByteCount("lottie", size, width, height)) return false;
  auto& fs = params_->fsParam;
  if (width == lottieWidth_ && height == lottieHeight_ && lottieLabel_ != Torvik::InvalidResourceLabel) {
    CHECK(fs.hasMask) << "update when params_->fsParam.hasMask false";
    CHECK(drawState_.FSTexture[2].IsValid()) << " update lottie data met id Invalid";
  } else {
    if (lottieWidth_ != 0 || lottieHeight_ != 0) {
      if (width != lottieWidth_) LOG(3) << " width change (" << width << "," << lottieWidth_;
      if (height != lottieHeight_) LOG(3) << " height change (" << height << "," << lottieHeight_;
    }
    lottieWidth_ = width;
    lottieHeight_ = height;
    // The old texture goes first, because creation overwrites lottieLabel_, the handle needed to
    // destroy it.
    dropLottieTexture();
    const Torvik::Id id = CreateUpdatableTexture(gfx(), width, height, lottieLabel_, lottieSetup_);
    fs.hasMask = 1.0f;
    drawState_.FSTexture[2] = id;
  }
  if (!data) {
    LOG(3) << " lottie data nullptr";
    return false;
  }
  return kovrender::UpdateTextureContentWithRgbData(gfx(), drawState_.FSTexture[2], lottieSetup_, data, width, height,
                                                    kovrender::KEEP);
}

float LottieFilter::GetNeedMirror(int index) const {
  if (index == 0) return params_->fsParam.vec[7][1];
  if (index == 1) return params_->fsParam.vec[12][1];
  LOG(3) << " GetNeedMirror error index " << index;
  return 0.0f;
}

void LottieFilter::ApplyParams() { kovrender::ApplyFragmentBlock(*this, *params_); }
Torvik::ShaderSetup LottieFilter::GetShaderSetup() { return kovrender::LottieProgram::Setup(); }

}  // namespace wrex::frender
