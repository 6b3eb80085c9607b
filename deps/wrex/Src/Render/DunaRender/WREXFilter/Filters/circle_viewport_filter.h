// The circular view of a two-view composition.
#pragma once

#include <memory>

#include "named_filter.h"

namespace wrex::frender {

class CircleViewPortFilter : public kovrender::InputSlotFilter {
  KOV_FILTER_NAMES
  CircleViewPortFilter();
  ~CircleViewPortFilter() override;

  void SetDisableState(bool disable);
  float* Params() { return params_.get(); }  // [0] disabled

  void ApplyParams() override;
  Torvik::ShaderSetup GetShaderSetup() override;

 private:
  std::unique_ptr<float[]> params_;
};

}  // namespace wrex::frender
