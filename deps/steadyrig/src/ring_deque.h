// A fixed-capacity circular deque; element 0 is the oldest.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <vector>

#include <Eigen/Core>

namespace zor {

template <typename T>
class RingDeque {
 public:
  explicit RingDeque(size_t capacity = 0) : storage_(capacity) {}

  size_t capacity() const { return storage_.size(); }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // False when full; nothing is evicted here.
  bool push_back(const T& value) {
    if (count_ == storage_.size()) return false;
    storage_[(head_ + count_) % storage_.size()] = value;
    ++count_;
    return true;
  }
  bool pop_front() {
    if (count_ == 0) return false;
    head_ = (head_ + 1) % storage_.size();
    --count_;
    return true;
  }

  // Element i (0 = oldest); an index past the newest reads the newest.
  const T& operator[](size_t i) const {
    if (count_ == 0) throw std::out_of_range("Deque: cannot access element in empty deque");
    if (i >= count_) i = count_ - 1;
    return storage_[(head_ + i) % storage_.size()];
  }
  T& operator[](size_t i) { return const_cast<T&>(static_cast<const RingDeque&>(*this)[i]); }
  const T& front() const { return (*this)[0]; }
  const T& back() const { return (*this)[count_ == 0 ? 0 : count_ - 1]; }

 private:
  std::vector<T, Eigen::aligned_allocator<T>> storage_;
  size_t count_ = 0;
  size_t head_ = 0;
};

}  // namespace zor
