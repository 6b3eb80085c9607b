// Blur filters: a separable Gaussian and a zoom or spin blur over a
// downsampled copy, each drawing its final result itself, and a motion blur
// that mixes each frame with the previous output.
#pragma once

#include <memory>

#include <glm/glm.hpp>

#include "acceleration_buffer.h"
#include "graphics.h"
#include "named_filter.h"

namespace kovrender {

// Needs the Draw form that takes passes. The settings are plain fields read during each draw, so a
// change shows in the next one without another Init.
class GaussianFilter : public FilterObject {
  KOV_FILTER_NAMES
  GaussianFilter();
  ~GaussianFilter() override;
  void Draw(const glm::vec4& viewport, const std::vector<Torvik::RenderPassItem*>& passes,
            const Torvik::PassAction& action) override;
  void Draw(const glm::vec4& viewport) override;
  // Kept apart from drawState_, whose slot 0 is rebound to a work texture in each blur pass.
  void SetInputTexture(const Torvik::Id& texture) override { sourceTexture_ = texture; }
  void InitResources() override;
  void ReleaseResources() override;
  Torvik::ShaderSetup GetShaderSetup() override;

  // 1: horizontal then vertical per iteration; 2: horizontal only; else vertical only.
  int blurMode_ = 1;
  float blurScale_ = 1.0f;
  // Divisor for the working size: 2.0 turns 1920x1080 into 960x540, a quarter of the pixels per
  // blur pass.
  float downsample_ = 1.0f;
  // Each iteration costs two passes; zero or less turns the blur off.
  int iterations_ = 1;

 private:
  // [0] holds the axis and texel size and is rewritten per pass; [1].x holds blurScale_.
  glm::vec4 vsParams_[2] = {};
  // Like graphics_, exists only between InitResources and ReleaseResources, so a draw needs Init
  // first.
  std::unique_ptr<Torvik::RenderPassPool> passPool_;
  Torvik::Id sourceTexture_;
  std::unique_ptr<Graphics> graphics_;
};

class RadialBlurFilter : public FilterObject {
  KOV_FILTER_NAMES
  RadialBlurFilter();
  ~RadialBlurFilter() override;
  void Draw(const glm::vec4& viewport, const std::vector<Torvik::RenderPassItem*>& passes,
            const Torvik::PassAction& action) override;
  void Draw(const glm::vec4& viewport) override;
  void SetInputTexture(const Torvik::Id& texture) override { sourceTexture_ = texture; }
  void InitResources() override;
  void ReleaseResources() override;
  void SetupPipeline(const Torvik::DisplayAttrs& attrs) override;
  Torvik::ShaderSetup GetShaderSetup() override;

  float blurSize_ = 1.0f;
  float downsample_ = 1.0f;
  // Sent to the shader as a float; zero or less skips the blur.
  int blurAmount_ = 5;
  glm::vec2 blurCenter_{0.0f};
  // 2: zoom, else spin.
  int radialType_ = 2;

 private:
  // [0] holds the centre and texel size, [1] holds blurSize_ and blurAmount_.
  glm::vec4 fsParams_[2] = {};
  std::unique_ptr<Torvik::RenderPassPool> passPool_;
  std::unique_ptr<Graphics> graphics_;
  Torvik::Id sourceTexture_;
};

// Feeds its own output back: Draw stores the result in previousFrame_, and the next frame samples
// it as a second texture.
class MotionBlurProFilter : public FilterObject {
  KOV_FILTER_NAMES
  MotionBlurProFilter();
  ~MotionBlurProFilter() override;
  void UpdateTextures(const std::vector<Torvik::Id>& textures,
                      const std::vector<Torvik::RenderPassItem>& inputPasses) override;
  using FilterObject::UpdateTextures;
  void SetInputTexture(const Torvik::Id& texture) override;
  void Draw(const glm::vec4& viewport, const std::vector<Torvik::RenderPassItem*>& passes,
            const Torvik::PassAction& action) override;
  using FilterObject::Draw;
  void ApplyParams() override;
  Torvik::ShaderSetup GetShaderSetup() override;
  void ReleaseResources() override;
  void SetBlendFactor(float f) { d_->blendFactor_ = f; }

 private:
  struct Private {
    // Null until the first UpdateTextures and again after ReleaseResources.
    std::shared_ptr<AccelerationBuffer> previousFrame_;
    // The size previousFrame_ was made for; zero means there is none yet.
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    float blendFactor_ = 0.5f;
    bool firstFrame_ = true;
    // Only x is written after construction; it carries the mix factor.
    glm::vec4 fsParams_{0.5f, 0.0f, 0.0f, 0.0f};
  };
  std::unique_ptr<Private> d_;
};

}  // namespace kovrender
