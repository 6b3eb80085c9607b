/*
 * Collects the window and main-stream rectangles in a parameter array for readers of Params(),
 * while its own drawing is the pass-through copy.
 */
#include "multiview_filter.h"

#include "passthrough_program.h"

namespace wrex::frender {

KOV_FILTER_NAMES_DEFINE(MultiViewFilter, "FMultiViewFilter", "FMultiViewFilterNick")

MultiViewFilter::MultiViewFilter() : params_(new float[20]()) {}
MultiViewFilter::~MultiViewFilter() = default;

void MultiViewFilter::SetDisableState(bool disable) { params_[0] = disable ? 1.0f : 0.0f; }

void MultiViewFilter::SetMainRect(const glm::vec4& rect) {
  for (int i = 0; i < 4; ++i) params_[16 + i] = rect[i];
}

void MultiViewFilter::SetMultiviewRect(const glm::vec4& rect, float blendRatio) {
  if (blendRatio >= 1.0f || blendRatio < 0.0f) LOG(3) << std::fixed << " error blendRatio " << blendRatio;
  for (int i = 0; i < 4; ++i) params_[1 + i] = rect[i];
  params_[5] = blendRatio;
  // Slot 6 is switched on through Params(), and must be set before this call for the sizes and
  // centre to follow. The origin is at the bottom, so height is top minus bottom: (0.5, 1, 1, 0.5)
  // with ratio 0.1 gives 0.5 by 0.5, 0.4 less blend, centre (0.75, 0.75).
  if (params_[6] == 1.0f) {
    const float left = rect[0], top = rect[1], right = rect[2], bottom = rect[3];
    windowWidth_ = right - left;
    windowHeight_ = top - bottom;
    windowWidthLessBlend_ = (right - left) - blendRatio;
    params_[9] = static_cast<float>(double(left) + 0.5 * (double(right) - double(left)));
    params_[10] = static_cast<float>(double(bottom) + 0.5 * (double(top) - double(bottom)));
  }
}

void MultiViewFilter::ApplyParams() { ApplyPassThroughParams(*this); }
Torvik::ShaderSetup MultiViewFilter::GetShaderSetup() { return PassThroughSetup(); }

}  // namespace wrex::frender
