// Filters that combine the frame with a second picture: a mix by one factor,
// a mix through a mask's alpha, a letterboxed frame with a watermark, and the
// two-picture transition composition.
#pragma once

#include <memory>

#include <glm/glm.hpp>

#include "image_asset.h"
#include "named_filter.h"

namespace kovrender {

// A picture's texture under a label of its own.
struct PictureTexture {
  Torvik::ResourceLabel label = Torvik::InvalidResourceLabel;
  std::shared_ptr<ImageAsset> image;
  // Destroys the texture made from the picture, if any.
  void Drop(Torvik::Gfx& gfx);
  // Makes the texture anew from the picture (flipped upside down on request).
  Torvik::Id Load(Torvik::Gfx& gfx, bool flip);
};

class AlphaBlendFilter : public InputSlotFilter {
  KOV_FILTER_NAMES
  AlphaBlendFilter();
  ~AlphaBlendFilter() override;
  void UpdateTextures(const std::vector<Torvik::Id>& textures) override;
  using FilterObject::UpdateTextures;
  void InitResources() override;
  void ReleaseResources() override;
  void ApplyParams() override;
  Torvik::ShaderSetup GetShaderSetup() override;
  Torvik::Id UpdateBackgroundImage(std::shared_ptr<ImageAsset> image);
  // The frame's weight against the background.
  void SetMixFactor(float m) { fsParams_->x = m; }

 private:
  std::unique_ptr<glm::vec4> fsParams_;
  PictureTexture background_;
};

class AlphaMaskBlendFilter : public FilterObject {
  KOV_FILTER_NAMES
  AlphaMaskBlendFilter();
  ~AlphaMaskBlendFilter() override;
  void SetInputTexture(const Torvik::Id& texture) override { drawState_.FSTexture[1] = texture; }
  void UpdateTextures(const std::vector<Torvik::Id>& textures) override;
  using FilterObject::UpdateTextures;
  void InitResources() override;
  void ReleaseResources() override;
  Torvik::ShaderSetup GetShaderSetup() override;
  Torvik::Id UpdateBackgroundImage(std::shared_ptr<ImageAsset> image);
  Torvik::Id UpdateMaskImage(std::shared_ptr<ImageAsset> image);
  void SetInputBackgroundTexture(const Torvik::Id& texture);

 private:
  PictureTexture background_;
  PictureTexture mask_;
};

class WatermarkFilter : public InputSlotFilter {
  KOV_FILTER_NAMES
  WatermarkFilter();
  ~WatermarkFilter() override;
  void InitResources() override;
  void ReleaseResources() override;
  void ApplyParams() override;
  Torvik::ShaderSetup GetShaderSetup() override;
  void Draw(const glm::vec4& viewport) override { FilterObject::Draw(viewport); }
  void Draw(const glm::vec4& viewport, const std::vector<Torvik::RenderPassItem*>& passes,
            const Torvik::PassAction& action) override;
  Torvik::Id UpdateWatermarkImage(std::shared_ptr<ImageAsset> image);
  // In pixels of the viewport, from its bottom-left corner.
  void SetWatermarkRect(const glm::vec2& origin, const glm::vec2& size) {
    watermarkOrigin_ = origin;
    watermarkSize_ = size;
  }
  void SetHidden(bool hidden) { fsParams_[3].x = hidden ? 1.0f : 0.0f; }
  const glm::vec4& ContentRect() const { return fsParams_[0]; }

 private:
  glm::vec4 fsParams_[4] = {};
  PictureTexture watermark_;
  glm::vec2 watermarkOrigin_{0.0f};
  glm::vec2 watermarkSize_{0.0f};
};

class LottieFilter : public FilterObject {
  KOV_FILTER_NAMES
  LottieFilter();
  ~LottieFilter() override;
  void SetInputTexture(const Torvik::Id& texture) override { drawState_.FSTexture[0] = texture; }
  void UpdateTextures(const std::vector<Torvik::Id>& textures) override;
  using FilterObject::UpdateTextures;
  void ApplyParams() override;
  Torvik::ShaderSetup GetShaderSetup() override;
  // The rows of the program's block.
  glm::vec4* Rows() { return fsParams_; }

 private:
  glm::vec4 fsParams_[17] = {};
  Torvik::ResourceLabel maskLabel_ = Torvik::InvalidResourceLabel;
  Torvik::TextureSetup maskSetup_;
  const uint8_t* maskData_ = nullptr;
  int maskSize_ = 0;
};

}  // namespace kovrender
