/*
 * A bisection finds the interval that holds a time, and the direction is interpolated between the
 * samples at its two ends.
 */
#include "track_lookup.h"

#include <algorithm>
#include <cmath>

#include "view_math.h"

namespace zor {

size_t TimeIndex(const std::vector<double>& times, double t) {
  const size_t n = times.size();
  if (n < 2) return 0;
  size_t lo = 0, hi = n - 1;
  while (lo + 1 < hi) {
    const size_t mid = size_t((lo + hi) * 0.5);
    if (times[mid] <= t)
      lo = mid;
    else
      hi = mid;
  }
  // The bisection never takes n - 1 as mid, so the last time is tested here: times {0, 1, 2} with
  // t = 2 leave lo = 1, and 2 is returned.
  return times[lo + 1] <= t ? lo + 1 : lo;
}

Eigen::Vector3d DirectionAt(const Vector3List& directions, const std::vector<double>& times, double t) {
  const size_t n = std::min(directions.size(), times.size());
  if (n == 0) return Eigen::Vector3d::Zero();
  const size_t c = std::min(TimeIndex(times, t), n - 1);
  if (c + 1 >= n) return directions[n - 1];
  const double span = times[c + 1] - times[c];
  const double weight = std::abs(span) <= 1e-21 ? 0.0 : (t - times[c]) / span;
  Eigen::Vector3d out;
  slerp(directions[c], directions[c + 1], out, weight);
  return out;
}

}  // namespace zor
