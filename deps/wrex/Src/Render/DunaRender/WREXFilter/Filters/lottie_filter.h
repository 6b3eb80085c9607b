// Parameters of an animated transition: the transforms and blurs of the
// incoming and outgoing images and the Lottie mask between them.
#pragma once

#include <cstdint>
#include <memory>

#include "named_filter.h"

namespace wrex::frender {

// The FSParams block of the Lottie program: 17 vectors of four floats.
struct LottieFSParams {
  float vec[16][4] = {};  // vectors 0 to 15
  float blurOn = 0.0f;    // vector 16 x
  float hasMask = 0.0f;   // vector 16 y: the mask image is bound
  float unused[2] = {0.0f, 0.0f};
};
struct LottieParams {
  LottieFSParams fsParam;
};
static_assert(sizeof(LottieParams) == 272, "Lottie uniform block");

class LottieFilter : public kovrender::InputSlotFilter {
  KOV_FILTER_NAMES
  // Positions and anchors in output-relative units (x in widths, y in heights, y downwards).
  struct TransitionTransform {
    float inOpacity = 1.0f;
    float inPositionX = 0.0f, inPositionY = 0.0f;
    float inAnchorX = 0.0f, inAnchorY = 0.0f;
    float inScaleX = 1.0f, inScaleY = 1.0f;
    float inRotation = 0.0f;  // radians
    float outOpacity = 1.0f;
    float outPositionX = 0.0f, outPositionY = 0.0f;
    float outAnchorX = 0.0f, outAnchorY = 0.0f;
    float outScaleX = 1.0f, outScaleY = 1.0f;
    float outRotation = 0.0f;
  };
  struct BlurEffect {
    float inBlurStrength = 0.0f, inBlurDirection = 0.0f;  // direction 2: horizontal
    float inRadialAmount = 0.0f, inRadialCenterX = 0.0f, inRadialCenterY = 0.0f;
    float inRadialType = 0.0f;  // 1: rotational
    float outBlurStrength = 0.0f, outBlurDirection = 0.0f;
    float outRadialAmount = 0.0f, outRadialCenterX = 0.0f, outRadialCenterY = 0.0f;
    float outRadialType = 0.0f;
  };
  // RGBA, rows top to bottom, tightly packed; `size` is the byte count behind `data`.
  struct LottieImage {
    const uint8_t* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    size_t size = 0;
  };
  struct LottieUpdateInfo {
    double progress = 0.0;  // not read by the filter
    std::shared_ptr<TransitionTransform> transform;
    std::shared_ptr<BlurEffect> blur;
    std::shared_ptr<LottieImage> lottie;
  };

  LottieFilter();
  ~LottieFilter() override;

  void Update(const std::shared_ptr<LottieUpdateInfo>& info);
  void SetTransitionTransform(const std::shared_ptr<TransitionTransform>& transform);
  // Refuses (false, error line) data whose byte count is not width x height x 4.
  bool SetLottieRGBAData(const uint8_t* data, size_t size, int32_t& width, int32_t& height);
  float GetNeedMirror(int index) const;
  // Output size in pixels, read by the transform (vector 0 x, y).
  void SetOutputSize(float width, float height);

  const LottieParams& Params() const { return *params_; }
  LottieParams& MutableParams() { return *params_; }
  int32_t LottieWidth() const { return lottieWidth_; }
  int32_t LottieHeight() const { return lottieHeight_; }
  Torvik::ResourceLabel LottieLabel() const { return lottieLabel_; }

  void ApplyParams() override;
  Torvik::ShaderSetup GetShaderSetup() override;
  void ReleaseResources() override;

 private:
  void dropLottieTexture();

  std::unique_ptr<LottieParams> params_;
  Torvik::ResourceLabel lottieLabel_ = Torvik::InvalidResourceLabel;
  Torvik::TextureSetup lottieSetup_;
  int32_t lottieWidth_ = 0;
  int32_t lottieHeight_ = 0;
};

}  // namespace wrex::frender
