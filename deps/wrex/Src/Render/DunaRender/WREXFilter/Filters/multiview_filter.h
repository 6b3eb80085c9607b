// The window of a main-stream-plus-window composition.
#pragma once

#include <memory>

#include <glm/glm.hpp>

#include "named_filter.h"

namespace wrex::frender {

class MultiViewFilter : public kovrender::InputSlotFilter {
  KOV_FILTER_NAMES
  MultiViewFilter();
  ~MultiViewFilter() override;

  void SetDisableState(bool disable);
  // Rectangles (left, top, right, bottom) in texture coordinates, origin at the bottom left.
  void SetMainRect(const glm::vec4& rect);
  void SetMultiviewRect(const glm::vec4& rect, float blendRatio);

  // [0] disabled, [1..4] window, [5] blend ratio, [6] derive centre and size,
  // [9], [10] window centre, [16..19] main-stream rectangle.
  float* Params() { return params_.get(); }
  float windowWidth_ = 0.0f;
  float windowWidthLessBlend_ = 0.0f;
  float windowHeight_ = 0.0f;

  void ApplyParams() override;
  Torvik::ShaderSetup GetShaderSetup() override;

 private:
  std::unique_ptr<float[]> params_;
};

}  // namespace wrex::frender
