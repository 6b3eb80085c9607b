// Blends the current frame with the previous output for the export's
// motion-blur sub-passes.
#pragma once

#include <memory>
#include <vector>

#include "named_filter.h"

namespace wrex::frender {

class MotionBlurFilter : public kovrender::FilterObject {
  KOV_FILTER_NAMES
  MotionBlurFilter();
  ~MotionBlurFilter() override;

  // Weight of the current frame: 1 the current frame, 0 the background.
  void SetRatio(float ratio) { params_->ratio = ratio; }
  float GetRatio() const { return params_->ratio; }
  void SetInputTexture(const Torvik::Id& texture) override;
  void SetInputBackgroundTexture(const Torvik::Id& texture);
  void UpdateTextures(const std::vector<Torvik::Id>& textures) override;
  using FilterObject::UpdateTextures;
  void InitResources() override;
  void ApplyParams() override;
  Torvik::ShaderSetup GetShaderSetup() override;

 private:
  struct Params {
    float ratio = 0.0f;
    float unused[3] = {0.0f, 0.0f, 0.0f};
  };
  std::unique_ptr<Params> params_;
};

}  // namespace wrex::frender
