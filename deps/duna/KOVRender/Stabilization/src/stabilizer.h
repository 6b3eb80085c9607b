// The stabiliser interface of the render objects and the stitcher, and the
// axis change from the gyro library's convention to the renderer's.
#pragma once

#include <glm/gtc/quaternion.hpp>

#include "asset/idx_timed.h"

namespace kovrender {

class SequenceStabilizer;

class Stabilizer {
 public:
  virtual ~Stabilizer() = default;

  // Gyro time (ms) of a video time for lens 0 or 1.
  virtual double GyroTimeMs(zor::IdxTimed time, int lensIndex) const = 0;
  virtual glm::quat StabilizationQuatAt(double gyroTimeMs) const = 0;
  virtual glm::quat DirectionalQuatAt(double gyroTimeMs) const = 0;
  // Null for other kinds.
  virtual SequenceStabilizer* AsSequenceStabilizer() = 0;
  // True when the state differs from the token; version gets the current one.
  virtual bool CheckChanged(int token, int* version) {
    *version = token;
    return false;
  }
  // Called when the stabiliser is handed to a render model's stabiliser feature.
  virtual void OnStabilizerSet() {}

  // c * q * conj(c) with c = (-0.5, 0.5, 0.5, 0.5): (x, y, z, w) -> (-y, z, -x, w).
  static glm::quat QuatFromSteadyrig(const glm::quat& q);
};

// The stabiliser of a single gyro; told apart from the sequence stabiliser at run time.
class SingleGyroStabilizer : public Stabilizer {
 public:
  SequenceStabilizer* AsSequenceStabilizer() override { return nullptr; }
};

}  // namespace kovrender
