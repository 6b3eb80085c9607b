// Look-up table: an owned entry array; lookups clamp the index to max_index.
#pragma once

namespace lumo {

template <typename T>
class LUT {
 public:
  T* data = nullptr;
  int size = 0;
  int max_index = 0;

  LUT() = default;
  ~LUT() { delete[] data; }
  LUT(const LUT&) = delete;
  LUT& operator=(const LUT&) = delete;

  // Frees the old entries and makes n new ones (zeroed).
  void Reset(int n) {
    delete[] data;
    data = n > 0 ? new T[n]() : nullptr;
    size = n > 0 ? n : 0;
    max_index = size - 1;
  }
  T operator[](long long i) const { return data[i < 0 ? 0 : (i > max_index ? max_index : i)]; }
};

}  // namespace lumo
