// Camera orientations stored at sample times, asked for by time.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "eigen_types.h"
#include "ring_deque.h"

namespace zor {
namespace Stabilizer {

using RotationRing = RingDeque<Eigen::Quaterniond>;
using TimestampRing = RingDeque<double>;

// Owns the samples (element i of the times is the time of rotation i, times
// ascending) and the lock every query holds.
class GyroProcessImpl {
 public:
  GyroProcessImpl(RotationRing rotations, TimestampRing timestamps)
      : rotations_(std::move(rotations)), timestamps_(std::move(timestamps)) {}

  // 0 interpolated; 2 fewer than two times stored; 3 at or after the newest.
  int getSmoothedQuaternion(double t, Eigen::Quaterniond& q);
  // times ascending; -1 (out empty) without stored times.
  int getMultipleQuaternions(const AlignedVector<double>& times, QuaternionList& out);
  double getAheadTimestamp();
  double getTailTimestamp();

  const RotationRing* GetAllRotations() const { return &rotations_; }
  RotationRing* GetAllRotations() { return &rotations_; }
  const TimestampRing* GetAllTimestamps() const { return &timestamps_; }

 private:
  // Last index with time <= t, 0 when t precedes every time (n >= 2).
  size_t IntervalStart(double t) const;
  // Slerp between samples c and c + 1 at t, h clamped to [0, hMax] (values
  // up to hMax stay; above it 1).
  Eigen::Quaterniond Interpolate(size_t c, double t, double hMax) const;

  RotationRing rotations_;
  TimestampRing timestamps_;
  std::mutex mutex_;
};

class GyroStabilizer {
 public:
  GyroStabilizer(RotationRing rotations, TimestampRing timestamps)
      : impl_(std::make_unique<GyroProcessImpl>(std::move(rotations), std::move(timestamps))) {}

  int getSmoothedQuaternion(Eigen::Quaterniond& q, double t) const { return impl_->getSmoothedQuaternion(t, q); }
  int getMultipleQuaternions(const AlignedVector<double>& times, QuaternionList& out) const {
    return impl_->getMultipleQuaternions(times, out);
  }
  double getAheadTimestamp() const { return impl_->getAheadTimestamp(); }
  double getTailTimestamp() const { return impl_->getTailTimestamp(); }
  // Read without the lock: no samples may be added meanwhile.
  const RotationRing* GetAllRotations() const { return impl_->GetAllRotations(); }
  // Rewritten in place by the multi-IMU alignment.
  RotationRing* GetAllRotations() { return impl_->GetAllRotations(); }
  const TimestampRing* GetAllTimestamps() const { return impl_->GetAllTimestamps(); }

 private:
  std::unique_ptr<GyroProcessImpl> impl_;
};

}  // namespace Stabilizer
}  // namespace zor
