/*
 * Keeps recent orientation entries in a ring and answers what the orientation was at a given time.
 * Push writes at the tail and moves the head on when the ring is full; GetGyroData searches by
 * stamp and blends the two neighbours. Both take the same mutex, so one thread may push while
 * another reads. The search relies on entries being pushed in time order.
 */
#include "circular_queue.h"

#include <cmath>

#include "llog.h"
#include "raw_items.h"

namespace kovrender {
namespace {

// A quaternion and its negative are the same rotation, so b is flipped when the dot product is
// negative, which makes the blend take the shorter arc.
std::array<float, 4> Slerp(std::array<float, 4> a, std::array<float, 4> b, float k) {
  float cosine = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  if (cosine < 0) {
    for (float& v : b) v = -v;
    cosine = -cosine;
  }
  float wa = 1 - k, wb = k;
  // For nearly equal inputs the sine approaches zero, so the plain linear weights stay in use
  // instead of dividing by it.
  if (cosine <= 0.9999999f) {
    float angle = std::acos(cosine);
    float s = std::sin(angle);
    wa = std::sin((1 - k) * angle) / s;
    wb = std::sin(k * angle) / s;
  }
  std::array<float, 4> out;
  for (int i = 0; i < 4; ++i) out[i] = wa * a[i] + wb * b[i];
  return out;
}

}  // namespace

// The extra slot lets the ring hold capacity entries while head equal to tail still means empty.
CircularQueue::CircularQueue(std::string name, size_t capacity)
    : name_(std::move(name)), entries_(capacity + 1) {}

void CircularQueue::Push(const GyroEntry& entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_[tail_] = entry;
  tail_ = (tail_ + 1) % entries_.size();
  if (tail_ == head_) head_ = (head_ + 1) % entries_.size();
}

size_t CircularQueue::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return (tail_ + entries_.size() - head_) % entries_.size();
}

GyroEntry CircularQueue::GetGyroData(double timeMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t count = (tail_ + entries_.size() - head_) % entries_.size();
  if (count == 0) {
    LOG(3) << name_ << " dequeue is empty!!!";
    return last_;
  }
  if (std::isnan(timeMs)) {
    LOG(3) << name_ << " frame timestamp is not a number";
    return last_;
  }
  const int64_t t = SaturatedStamp(timeMs);
  const GyroEntry& oldest = At(0);
  const GyroEntry& newest = At(count - 1);
  if (t < oldest.timestampMs) {
    LOG(3) << name_ << " Gyro timestamp ahead Frame timestamp! Frame timestamp is too late." << " frame timestamp:" << t
           << " earliest gyro timestamp:" << oldest.timestampMs;
    return last_;
  }
  if (t > newest.timestampMs) {
    LOG(3) << name_ << " frame ahead gyro! Gyro Timestamp is too late." << " frame timestamp:" << t
           << " latest gyro timestamp:" << newest.timestampMs;
    return last_;
  }
  if (t == newest.timestampMs) {
    LOG(1) << name_ << " hit latest timestamp/ms:" << t;
    return last_ = newest;
  }
  if (t == oldest.timestampMs) {
    LOG(1) << name_ << " hit earliest timestamp/ms:" << t;
    return last_ = oldest;
  }
  // Last entry not after t; its successor exists since t is below the newest.
  size_t lo = 0, hi = count - 1;
  while (hi - lo > 1) {
    size_t mid = (lo + hi) / 2;
    if (At(mid).timestampMs <= t) lo = mid; else hi = mid;
  }
  const GyroEntry& a = At(lo);
  const GyroEntry& b = At(lo + 1);
  if (a.timestampMs == t) return last_ = a;
  // Equal stamps would divide by zero below.
  if (a.timestampMs >= b.timestampMs) {
    LOG(3) << name_ << " second timestamp:" << b.timestampMs << " first tmiestamp:" << a.timestampMs;
    return last_;
  }
  // Uses timeMs, not the whole-millisecond t, so fractions count: 12.5 between stamps 10 and 20
  // gives 0.25.
  float k = float((timeMs - double(a.timestampMs)) / double(b.timestampMs - a.timestampMs));
  GyroEntry out;
  out.timestampMs = t;
  out.first = Slerp(a.first, b.first, k);
  out.second = Slerp(a.second, b.second, k);
  return last_ = out;
}

}  // namespace kovrender
