// One-program image filters: grey scale, sharpen, the two-pass Sobel edge
// and sketch filters, a textured disc, a crop, a rounded-rectangle mask, a 3D
// transform of the quad and a pass-through copy.
#pragma once

#include <memory>

#include <glm/glm.hpp>

#include "named_filter.h"

namespace kovrender {

class GrayScaleFilter : public InputSlotFilter {
  KOV_FILTER_NAMES
  Torvik::ShaderSetup GetShaderSetup() override;
};

// Neighbour sampling one texel apart, from the viewport size.
struct TexelStepParams {
  glm::vec4 vs{0.0f};  // xy: texel step
  glm::vec4 fs{1.0f, 0.0f, 0.0f, 0.0f};
};

class SharpenFilter : public InputSlotFilter {
  KOV_FILTER_NAMES
  SharpenFilter();
  ~SharpenFilter() override;
  Torvik::ShaderSetup GetShaderSetup() override;
  void ApplyParams() override;
  void Draw(const glm::vec4& viewport) override;
  using FilterObject::Draw;
  void SetSharpness(float s) { params_->fs.x = s; }

 private:
  std::unique_ptr<TexelStepParams> params_;
};

// Grey scale into the first pass, then the edge program into the last.
class EdgeFilterBase : public FilterObject {
 public:
  EdgeFilterBase();
  ~EdgeFilterBase() override;
  int RequiredPassCount() override { return 2; }
  void Draw(const glm::vec4& viewport, const std::vector<Torvik::RenderPassItem*>& passes,
            const Torvik::PassAction& action) override;
  void Draw(const glm::vec4& viewport) override;
  void SetInputTexture(const Torvik::Id& texture) override;
  void UpdateTextures(const std::vector<Torvik::Id>& textures) override;
  using FilterObject::UpdateTextures;
  void InitResources() override;
  void ApplyParams() override;

 private:
  std::unique_ptr<TexelStepParams> params_;
  std::unique_ptr<GrayScaleFilter> gray_;
};

class SobelEdgeFilter : public EdgeFilterBase {
  KOV_FILTER_NAMES
  Torvik::ShaderSetup GetShaderSetup() override;
};

class SketchFilter : public EdgeFilterBase {
  KOV_FILTER_NAMES
  Torvik::ShaderSetup GetShaderSetup() override;
};

class CircleFilter : public InputSlotFilter {
  KOV_FILTER_NAMES
  struct Params {
    glm::vec4 vs[6];
    glm::vec2 screenCenter{0.0f};
    float screenRadius = 240.0f;
    glm::vec2 textureCenter{0.0f};
    float textureRadius = 240.0f;
  };
  CircleFilter();
  ~CircleFilter() override;
  Torvik::ShaderSetup GetShaderSetup() override;
  void InitResources() override;
  void ApplyParams() override;
  void Draw(const glm::vec4& viewport) override;
  using FilterObject::Draw;
  Params& params() { return *params_; }

 private:
  std::unique_ptr<Params> params_;
};

class CutFilter : public InputSlotFilter {
  KOV_FILTER_NAMES
  CutFilter();
  ~CutFilter() override;
  Torvik::ShaderSetup GetShaderSetup() override;
  void ApplyParams() override;
  // (x0, y0, x1, y1) in texture coordinates.
  void SetCropRect(const glm::vec4& rect) { *cropRect_ = rect; }

 private:
  std::unique_ptr<glm::vec4> cropRect_;
};

class RoundedRectangleFilter : public InputSlotFilter {
  KOV_FILTER_NAMES
  RoundedRectangleFilter();
  ~RoundedRectangleFilter() override;
  Torvik::ShaderSetup GetShaderSetup() override;
  void ApplyParams() override;
  void Draw(const glm::vec4& viewport) override;
  using FilterObject::Draw;

 private:
  std::unique_ptr<glm::vec4> params_;  // corner radius, inset, output width, height
};

class Transform3DFilter : public InputSlotFilter {
  KOV_FILTER_NAMES
  Transform3DFilter();
  ~Transform3DFilter() override;
  Torvik::ShaderSetup GetShaderSetup() override;
  void ApplyParams() override;
  void SetTransform(const glm::mat4& m) { *transform_ = m; }

 private:
  std::unique_ptr<glm::mat4> transform_;
};

class OriginFilter : public InputSlotFilter {
  KOV_FILTER_NAMES
  OriginFilter();
  ~OriginFilter() override;
  Torvik::ShaderSetup GetShaderSetup() override;
  void ApplyParams() override;

 private:
  std::unique_ptr<glm::vec4> params_;
};

}  // namespace kovrender
