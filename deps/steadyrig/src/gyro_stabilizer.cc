/*
 * Answers orientation queries by finding the stored interval around a time and interpolating
 * between its two ends. Single and batch queries share the search and the interpolation. The
 * public queries take the mutex and the private helpers do not, because std::mutex cannot be
 * locked again by its holder.
 */
#include "gyro_stabilizer.h"

#include <algorithm>
#include <limits>

namespace zor {
namespace Stabilizer {

size_t GyroProcessImpl::IntervalStart(double t) const {
  const size_t n = timestamps_.size();
  size_t lo = 0, hi = n - 1;
  while (lo + 1 < hi) {
    const size_t mid = size_t((lo + hi) * 0.5);
    if (timestamps_[mid] <= t)
      lo = mid;
    else
      hi = mid;
  }
  // The loop stops at n - 2 at the latest, so the newest sample needs this test: for times 0, 1,
  // 2, 3 and t = 3, lo ends at 2 and 3 is returned.
  return timestamps_[lo + 1] <= t ? lo + 1 : lo;
}

Eigen::Quaterniond GyroProcessImpl::Interpolate(size_t c, double t, double hMax) const {
  double delta = timestamps_[c + 1] - timestamps_[c];
  // With equal times, 0 / 0 would give a NaN that passes both clamps below.
  if (delta <= 0) delta += std::numeric_limits<double>::min();
  double h = (t - timestamps_[c]) / delta;
  if (h < 0) h = 0;
  if (h > hMax) h = 1;
  return rotations_[c].slerp(h, rotations_[c + 1]).normalized();
}

int GyroProcessImpl::getSmoothedQuaternion(double t, Eigen::Quaterniond& q) {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t n = timestamps_.size();
  if (n == 0) {
    q = Eigen::Quaterniond::Identity();
    return 2;
  }
  if (n == 1) {
    q = rotations_.front();
    return 2;
  }
  const size_t c = IntervalStart(t);
  const size_t m = rotations_.size();
  // A time before the first sample also lands here: c is 0 and h clamps to 0, giving the first
  // rotation.
  if (m > 0 && c + 1 < std::min(m, n)) {
    q = Interpolate(c, t, 1.000001);
    return 0;
  }
  q = rotations_.back();
  return 3;
}

int GyroProcessImpl::getMultipleQuaternions(const AlignedVector<double>& times, QuaternionList& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  out.clear();
  const size_t n = timestamps_.size();
  if (n == 0) return -1;
  const size_t last = std::min(n, rotations_.size());  // samples with both a time and a rotation
  // Carried from one query to the next, so ascending times walk the samples once.
  size_t c = 0;
  for (double e : times) {
    if (n >= 2 && e < timestamps_[c]) c = IntervalStart(e);  // times not ascending: search again
    while (c + 1 < n && timestamps_[c + 1] <= e) ++c;
    if (n >= 2 && c == 0 && e < timestamps_[0]) {
      out.push_back(rotations_.front().normalized());
    } else if (c + 1 < last) {
      out.push_back(Interpolate(c, e, 1.0));  // the last interval is interpolated as well
    } else {
      // Reached from the newest usable sample on, and for a lone sample at any time; the rotation
      // is returned as stored, without normalising.
      out.push_back(rotations_.back());
    }
  }
  return 0;
}

double GyroProcessImpl::getAheadTimestamp() {
  std::lock_guard<std::mutex> lock(mutex_);
  return timestamps_.empty() ? 0.0 : timestamps_.front();
}

double GyroProcessImpl::getTailTimestamp() {
  std::lock_guard<std::mutex> lock(mutex_);
  return timestamps_.empty() ? 0.0 : timestamps_.back();
}

}  // namespace Stabilizer
}  // namespace zor
