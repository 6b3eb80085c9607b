// Growable byte buffer on the engine heap; grows to exactly what is asked.
#pragma once

#include <cstdint>

namespace Torvik {

class Buffer {
 public:
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  Buffer(Buffer&& rhs) noexcept;
  Buffer& operator=(Buffer&& rhs) noexcept;
  ~Buffer();

  int32_t Size() const { return this->size; }
  int32_t Capacity() const { return this->capacity; }
  bool Empty() const { return this->size == 0; }

  // n uninitialised bytes at the end; returns them.
  uint8_t* Add(int32_t n);
  // Size 0, storage kept.
  void Clear() { this->size = 0; }

  // The storage; asserts that there is some.
  uint8_t* Data();
  const uint8_t* Data() const;

 private:
  int32_t size = 0;
  int32_t capacity = 0;
  uint8_t* data = nullptr;
};

}  // namespace Torvik
