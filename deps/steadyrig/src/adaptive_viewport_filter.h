// A footage filter whose per-sample view angles follow a view direction set
// at one time.
#pragma once

#include <vector>

#include "filter_interf.h"

namespace zor {

class AdaptiveViewPortFilter : public FootageFilterBase_FIR {
 public:
  // One orientation, time (seconds, ascending) and (pitch, yaw) per sample.
  AdaptiveViewPortFilter(QuaternionList orientations, std::vector<double> sampleTimes, Vector2List viewAngles,
                         std::shared_ptr<ProjectBoundry> boundary, const Eigen::Quaterniond& reference)
      : FootageFilterBase_FIR(std::move(boundary), reference),
        orientations_(std::move(orientations)),
        sampleTimes_(std::move(sampleTimes)),
        viewAngles_(std::move(viewAngles)) {}

  // Sets the sample at t to (pitch, yaw) and re-derives every other sample's
  // angles so the view stays fixed in the world, each continuous with its
  // neighbour. Without samples nothing changes.
  void ResetEulerAngle(double t, double pitch, double yaw);
  // (pitch, yaw) of the sample at t; (0, 0) without samples.
  Eigen::Vector2d GetEulerAngle(double t) const;

  const Vector2List& ViewAngles() const { return viewAngles_; }

 private:
  QuaternionList orientations_;
  std::vector<double> sampleTimes_;
  Vector2List viewAngles_;
};

}  // namespace zor
