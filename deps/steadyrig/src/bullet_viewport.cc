/*
 * Builds a view rotation from a ray and an up vector at a given time. The up vector needs the
 * rotation axis, so one rotation query runs through the axis lookup, the fade around the segment
 * and finally lookAt. Nothing is modified after construction, so queries may come in any order.
 */
#include "bullet_viewport.h"

#include <algorithm>
#include <cmath>

#include "track_lookup.h"
#include "view_math.h"

namespace zor {

BulletViewportAlys::BulletViewportAlys(Tracks t)
    : axisTrack_(std::move(t.axisTrack)),
      axisTimes_(std::move(t.axisTimes)),
      fixedAxis_(t.fixedAxis),
      rays_(std::move(t.rays)),
      rayTimes_(std::move(t.rayTimes)),
      hasSegment_(t.hasSegment),
      segmentStart_(t.segmentStart),
      segmentEnd_(t.segmentEnd),
      elevation_(t.elevation),
      mode_(t.mode),
      useAxisTrack_(t.useAxisTrack) {}

Eigen::Vector3d BulletViewportAlys::GetGlobalRotateAxis(double t) const {
  if (!useAxisTrack_) return fixedAxis_;
  const size_t n = std::min(size_t(axisTrack_.cols()), axisTimes_.size());
  if (n == 0) return Eigen::Vector3d::Zero();
  // p is the first time later than t, so the divisor below is positive even when times repeat; t
  // before the first time or from the last one on takes the end column.
  const size_t p = std::upper_bound(axisTimes_.begin(), axisTimes_.begin() + n, t) - axisTimes_.begin();
  if (p == 0) return axisTrack_.col(0);
  if (p >= n) return axisTrack_.col(n - 1);
  Eigen::Vector3d out;
  slerp(axisTrack_.col(p - 1), axisTrack_.col(p), out, (t - axisTimes_[p - 1]) / (axisTimes_[p] - axisTimes_[p - 1]));
  return out;
}

Eigen::Vector3d BulletViewportAlys::GetRotateAxisLeftUpRay(double t) const {
  const Eigen::Vector3d z = Eigen::Vector3d::UnitZ();
  const int n = int(axisTimes_.size());
  // A segment outside the axis times counts as none.
  if (!hasSegment_ || segmentStart_ < 0 || segmentEnd_ < 0 || segmentStart_ >= n || segmentEnd_ >= n) return z;
  const double ts = axisTimes_[segmentStart_], te = axisTimes_[segmentEnd_];
  Eigen::Vector3d v = DirectionAt(rays_, rayTimes_, t).cross(GetGlobalRotateAxis(t));
  // A ray parallel to the axis, or a zero axis, gives a zero cross product, which stays zero
  // instead of being divided by its length.
  if (v.squaredNorm() > 0) v.normalize();
  if (ts <= t && t <= te) return v;
  if (t < ts - 3 || t > te + 3) return z;
  Eigen::Vector3d out;
  // The weight is 1 at the segment's edge and 0 three units away: with ts = 10, t = 9 gives 1 -
  // 1/3, two thirds of the way from z to v.
  slerp(z, v, out, t < ts ? 1 - (ts - t) / 3 : 1 - (t - te) / 3);
  return out;
}

Eigen::Quaterniond BulletViewportAlys::GetBulletRotation(double t) const {
  const Eigen::Vector3d up = GetRotateAxisLeftUpRay(t);
  Eigen::Vector3d d = DirectionAt(rays_, rayTimes_, t);
  if (mode_ == 1) {
    // Replaces the ray's own z and keeps x and y: (3, 4, 0) at an elevation of 45 degrees becomes
    // (3, 4, 5).
    d.z() = std::tan(elevation_) * std::sqrt(d.x() * d.x() + d.y() * d.y());
  } else if (mode_ == 2) {
    const Eigen::Vector3d a = GetGlobalRotateAxis(t);
    d = d - (a.dot(d) / (a.norm() * d.norm())) * a;
    d = d + std::tan(elevation_) * d.norm() * a / a.norm();
  }
  return Eigen::Quaterniond(lookAt(d, Eigen::Vector3d::Zero(), up));
}

}  // namespace zor
