/*
 * Turns a trail's direction into a view rotation whose up vector tilts by the swing angle. The
 * time selects three things independently: a segment axis, a direction and an angle. The axis
 * fixes the plane and sign of the tilt, and lookAt combines the result with the direction.
 */
#include "camera_swing_motion.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "track_lookup.h"
#include "view_math.h"

namespace zor {

Eigen::Vector3d CameraSwingMotion::SegmentAxis(const Trail& trail, double t) const {
  const int n = int(sampleTimes_.size());
  const size_t count = std::min(trail.segments.size(), trail.axes.size());
  double bestDistance = std::numeric_limits<double>::infinity();
  Eigen::Vector3d best = Eigen::Vector3d::Zero();
  for (size_t k = 0; k < count; ++k) {
    const auto [start, end] = trail.segments[k];
    if (start < 0 || end < 0 || start >= n || end >= n) continue;
    const double ts = sampleTimes_[start], te = sampleTimes_[end];
    if (ts <= t && t <= te) return trail.axes[k];
    const double distance = std::min(std::abs(t - ts), std::abs(t - te));
    // The strict comparison keeps the earlier segment on a tie. For t = 5, segments 0 to 2 and 9
    // to 12 lie 3 and 4 away, so the first wins.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = trail.axes[k];
    }
  }
  return best;
}

double CameraSwingMotion::SwingAngle(double t) const {
  const size_t n = std::min(sampleTimes_.size(), swingAngles_.size());
  if (n == 0) return 0;
  const size_t p = std::upper_bound(sampleTimes_.begin(), sampleTimes_.begin() + n, t) - sampleTimes_.begin();
  if (p == 0) return swingAngles_[0];
  if (p >= n) return swingAngles_[n - 1];
  const double h = (t - sampleTimes_[p - 1]) / (sampleTimes_[p] - sampleTimes_[p - 1]);
  return (1 - h) * swingAngles_[p - 1] + h * swingAngles_[p];
}

Eigen::Quaterniond CameraSwingMotion::getViewPortRotation(double t, bool firstTrail) const {
  const Trail& trail = firstTrail ? first_ : second_;
  const Eigen::Vector3d z = Eigen::Vector3d::UnitZ();
  const Eigen::Vector3d a = SegmentAxis(trail, t);
  const Eigen::Vector3d d = DirectionAt(trail.directions, trail.times, t);
  // This is the part of a perpendicular to d, scaled by d's squared length. It vanishes when a is
  // zero or parallel to d; u is then zero and up stays on the z axis.
  const Eigen::Vector3d w = d.cross(a).cross(d);
  Eigen::Vector3d u = z.cross(w);
  if (u.squaredNorm() > 0) u.normalize();
  double theta = SwingAngle(t);
  // An axis pointing against the reference would mirror the tilt, so the angle changes sign with
  // it.
  if (a.dot(referenceAxis_) < 0) theta = -theta;
  Eigen::Vector3d up = std::sin(theta) * u + std::cos(theta) * z;
  if (up.squaredNorm() > 0) up.normalize();
  return Eigen::Quaterniond(lookAt(d, Eigen::Vector3d::Zero(), up));
}

}  // namespace zor
