// A ring of stabiliser orientations read by time.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kovrender {

struct GyroEntry {
  int64_t timestampMs = 0;
  std::array<float, 4> first{0, 0, 0, 1};   // x, y, z, w
  std::array<float, 4> second{0, 0, 0, 1};  // x, y, z, w
};

class CircularQueue {
 public:
  CircularQueue(std::string name, size_t capacity);

  // Appends, dropping the oldest entry when full. Entries come in time order.
  void Push(const GyroEntry& entry);
  // The entry at t (ms), interpolated between neighbours; outside the ring or
  // on an empty ring the entry returned last, with an error line.
  GyroEntry GetGyroData(double timeMs);
  size_t Size() const;

 private:
  const GyroEntry& At(size_t logicalIndex) const { return entries_[(head_ + logicalIndex) % entries_.size()]; }

  std::string name_;
  mutable std::mutex mutex_;
  std::vector<GyroEntry> entries_;
  GyroEntry last_;
  size_t head_ = 0;
  size_t tail_ = 0;  // one past the newest; one slot stays free
};

}  // namespace kovrender
