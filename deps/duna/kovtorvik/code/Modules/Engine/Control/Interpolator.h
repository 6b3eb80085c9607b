// Maps the local fraction u (0 … 1) of a keyframe step to the share of the
// value change.
#pragma once

namespace Torvik {

class Interpolator {
 public:
  virtual ~Interpolator() = default;
  virtual float GetInterpolation(float u) const = 0;
};

// 1 − (1 − u)^(2·factor).
class DecelerateInterpolator : public Interpolator {
 public:
  explicit DecelerateInterpolator(float factor = 1.0f) : factor_(factor) {}
  float GetInterpolation(float u) const override;

 private:
  float factor_;
};

// cos((u + 1)·π) / 2 + 0.5.
class AccelerateDecelerateInterpolator : public Interpolator {
 public:
  float GetInterpolation(float u) const override;
};

}  // namespace Torvik
