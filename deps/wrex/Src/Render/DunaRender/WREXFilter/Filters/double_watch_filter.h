// The horizontal offset of the second view of a two-view composition.
#pragma once

#include <memory>

#include "named_filter.h"

namespace wrex::frender {

class DoubleWatchFilter : public kovrender::InputSlotFilter {
  KOV_FILTER_NAMES
  DoubleWatchFilter();
  ~DoubleWatchFilter() override;

  void SetXOffset(float x);
  float* Params() { return params_.get(); }  // [0] horizontal offset

  void ApplyParams() override;
  Torvik::ShaderSetup GetShaderSetup() override;

 private:
  std::unique_ptr<float[]> params_;
};

}  // namespace wrex::frender
