/*
 * Computes the two easing curves directly from u, without clamping, so the caller must keep u
 * within 0 … 1.
 */
#include "Engine/Control/Interpolator.h"

#include <cmath>

namespace Torvik {

float DecelerateInterpolator::GetInterpolation(float u) const {
  if (this->factor_ == 1.0f) return 1.0f - (1.0f - u) * (1.0f - u);
  return 1.0f - std::pow(1.0f - u, 2.0f * this->factor_);
}

float AccelerateDecelerateInterpolator::GetInterpolation(float u) const {
  return static_cast<float>(std::cos((u + 1.0) * M_PI) / 2.0 + 0.5);
}

}  // namespace Torvik
