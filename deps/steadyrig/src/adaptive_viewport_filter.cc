/*
 * Propagates one chosen pair of view angles through a whole recording, then answers time lookups
 * from the updated list.
 */
#include "adaptive_viewport_filter.h"

#include <algorithm>
#include <cmath>

#include "track_lookup.h"
#include "view_math.h"

namespace zor {

void AdaptiveViewPortFilter::ResetEulerAngle(double t, double pitch, double yaw) {
  const size_t n = orientations_.size();
  if (n == 0) return;
  const size_t c = std::min(TimeIndex(sampleTimes_, t), n - 1);
  viewAngles_.resize(n, Eigen::Vector2d::Zero());
  viewAngles_[c] = Eigen::Vector2d(pitch, yaw);

  const Eigen::Quaterniond qz(std::cos(yaw / 2), 0, 0, std::sin(yaw / 2));
  const Eigen::Quaterniond qy(std::cos(pitch / 2), 0, std::sin(pitch / 2), 0);
  // Cancelling orientation c makes orientations_[i] * world equal qz * qy at i = c.
  const Eigen::Quaterniond world = orientations_[c].conjugate() * (qz * qy);
  // Works outwards from c because each conversion takes its already updated neighbour as
  // reference; a single pass from 0 would read stale angles.
  for (size_t i = c + 1; i < n; ++i) viewAngles_[i] = ToEulerAngle(orientations_[i] * world, viewAngles_[i - 1]);
  for (size_t i = c; i-- > 0;) viewAngles_[i] = ToEulerAngle(orientations_[i] * world, viewAngles_[i + 1]);
}

Eigen::Vector2d AdaptiveViewPortFilter::GetEulerAngle(double t) const {
  if (viewAngles_.empty()) return Eigen::Vector2d::Zero();
  return viewAngles_[std::min(TimeIndex(sampleTimes_, t), viewAngles_.size() - 1)];
}

}  // namespace zor
