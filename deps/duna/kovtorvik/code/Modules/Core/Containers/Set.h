// Sorted set of unique values on a sorted array; a duplicate insert ends
// the process.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <utility>

#include "Core/Containers/Array.h"
#include "Core/Log.h"

namespace Torvik {

template <class T>
class Set {
 public:
  int32_t Size() const { return this->values.Size(); }
  bool Empty() const { return this->values.Empty(); }
  int32_t Capacity() const { return this->values.Capacity(); }
  void Reserve(int32_t n) { this->values.Reserve(n); }

  void Insert(const T& value) { this->Insert(T(value)); }
  void Insert(T&& value) {
    int32_t index = this->lowerBound(value);
    if (index < this->values.Size() && !(value < this->values[index])) {
      Log::Error("Trying to insert duplicate element!\n");
      std::abort();
    }
    this->values.Insert(index, std::move(value), false);
  }
  // Index of the value, or InvalidIndex.
  int32_t FindIndex(const T& value) const {
    int32_t index = this->lowerBound(value);
    if (index < this->values.Size() && !(value < this->values[index])) return index;
    return InvalidIndex;
  }
  bool Contains(const T& value) const { return InvalidIndex != this->FindIndex(value); }
  void Erase(const T& value) {
    int32_t index = this->FindIndex(value);
    if (index != InvalidIndex) this->values.Erase(index);
  }
  const T& ValueAtIndex(int32_t index) const { return this->values[index]; }

  void Reset() { this->values.Reset(); }
  void Clear() { this->values.Clear(); }
  const T* begin() const { return this->values.begin(); }
  const T* end() const { return this->values.end(); }

 private:
  int32_t lowerBound(const T& value) const {
    int32_t lo = 0, hi = this->values.Size();
    while (lo < hi) {
      int32_t mid = lo + (hi - lo) / 2;
      if (this->values[mid] < value) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }

  Array<T> values;
};

}  // namespace Torvik
