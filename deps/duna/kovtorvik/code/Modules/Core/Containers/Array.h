// Growable array on the engine heap. A full array grows by half its
// capacity, at least the minimum and at most the maximum growth.
#pragma once

#include <cstdint>
#include <utility>

#include "Core/Containers/elementBuffer.h"

namespace Torvik {

static const int32_t InvalidIndex = -1;

class ContainerGrowth {
 public:
  static const int32_t DefaultMinGrow = 16;
  static const int32_t DefaultMaxGrow = 65536;
  // Slots to add to a full store of the given capacity.
  static int32_t Amount(int32_t capacity, int32_t minGrow, int32_t maxGrow) {
    int32_t half = capacity / 2;
    if (half >= minGrow) return half < maxGrow ? half : maxGrow;
    return minGrow;
  }
};

template <class T>
class Array {
 public:
  Array() = default;
  Array(const Array&) = default;
  Array(Array&&) noexcept = default;
  Array& operator=(const Array&) = default;
  Array& operator=(Array&&) noexcept = default;

  void SetAllocStrategy(int32_t minGrow, int32_t maxGrow) {
    this->minGrow = minGrow;
    this->maxGrow = maxGrow;
  }
  int32_t Size() const { return this->buffer.size(); }
  bool Empty() const { return this->buffer.size() == 0; }
  int32_t Capacity() const { return this->buffer.capacity; }
  int32_t Spare() const { return this->buffer.capacity - this->buffer.size(); }

  T& operator[](int32_t index) {
    torvik_assert(this->buffer.buf && (index >= 0) && (index < this->buffer.size()));
    return this->buffer.at(index);
  }
  const T& operator[](int32_t index) const {
    torvik_assert(this->buffer.buf && (index >= 0) && (index < this->buffer.size()));
    return this->buffer.at(index);
  }
  T& Back() { return this->buffer.back(); }
  const T& Back() const { return this->buffer.back(); }

  T& Add(const T& elm) {
    this->growForBack();
    return this->buffer.pushBack(elm);
  }
  T& Add(T&& elm) {
    this->growForBack();
    return this->buffer.pushBack(std::move(elm));
  }
  template <class... Args>
  T& Emplace(Args&&... args) {
    this->growForBack();
    return this->buffer.pushBack(T(std::forward<Args>(args)...));
  }
  T PopBack() { return this->buffer.popBack(); }

  // Inserts before index, growing first when full. frontRoom: free slots in
  // front of the elements after a growth (a map centres, others use 0).
  T& Insert(int32_t index, T&& elm, bool centreOnGrow) {
    int32_t num = this->buffer.size();
    if (num == this->buffer.capacity) {
      int32_t newCapacity =
          this->buffer.capacity + ContainerGrowth::Amount(this->buffer.capacity, this->minGrow, this->maxGrow);
      this->buffer.alloc(newCapacity, centreOnGrow ? (newCapacity - num) / 2 : 0);
    }
    return this->buffer.insert(index, std::move(elm));
  }
  void Erase(int32_t index) { this->buffer.erase(index); }
  // Moves the last element into the slot and shrinks by one.
  void EraseSwapBack(int32_t index) {
    torvik_assert((index >= 0) && (index < this->buffer.size()));
    int32_t last = this->buffer.size() - 1;
    if (index != last) this->buffer.at(index) = std::move(this->buffer.at(last));
    this->buffer.popBack();
  }

  // Room for n more elements: exactly size + n slots, frontRoom before them.
  void Reserve(int32_t n) { this->reserve(n, 0); }
  void reserve(int32_t n, int32_t frontRoom) {
    int32_t num = this->buffer.size();
    if (this->buffer.capacity < num + n) this->buffer.alloc(num + n, frontRoom);
  }

  // Destroys the elements and keeps the storage.
  void Reset() { this->buffer.clear(); }
  // Destroys the elements and frees the storage.
  void Clear() { this->buffer.destroy(); }

  T* begin() { return this->buffer.first(); }
  T* end() { return this->buffer.first() + this->buffer.size(); }
  const T* begin() const { return this->buffer.first(); }
  const T* end() const { return this->buffer.first() + this->buffer.size(); }

  int32_t FrontSpare() const { return this->buffer.frontSpare(); }
  int32_t BackSpare() const { return this->buffer.backSpare(); }

 private:
  void growForBack() {
    if (this->buffer.end == this->buffer.capacity) {
      int32_t newCapacity =
          this->buffer.capacity + ContainerGrowth::Amount(this->buffer.capacity, this->minGrow, this->maxGrow);
      this->buffer.alloc(newCapacity, 0);
    }
  }

  _priv::elementBuffer<T> buffer;
  int32_t minGrow = ContainerGrowth::DefaultMinGrow;
  int32_t maxGrow = ContainerGrowth::DefaultMaxGrow;
};

}  // namespace Torvik
