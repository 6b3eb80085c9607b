#include "Core/Containers/Buffer.h"

#include "Core/Assertion.h"
#include "Core/Memory.h"

namespace Torvik {

Buffer::Buffer(Buffer&& rhs) noexcept : size(rhs.size), capacity(rhs.capacity), data(rhs.data) {
  rhs.size = rhs.capacity = 0;
  rhs.data = nullptr;
}

Buffer& Buffer::operator=(Buffer&& rhs) noexcept {
  if (&rhs != this) {
    Memory::Free(this->data);
    this->size = rhs.size;
    this->capacity = rhs.capacity;
    this->data = rhs.data;
    rhs.size = rhs.capacity = 0;
    rhs.data = nullptr;
  }
  return *this;
}

Buffer::~Buffer() { Memory::Free(this->data); }

uint8_t* Buffer::Add(int32_t n) {
  if (this->capacity < this->size + n) {
    int32_t newCapacity = this->size + n;
    auto* newData = static_cast<uint8_t*>(Memory::Alloc(newCapacity));
    if (this->size > 0) Memory::Copy(this->data, newData, this->size);
    Memory::Free(this->data);
    this->data = newData;
    this->capacity = newCapacity;
  }
  uint8_t* added = this->data + this->size;
  this->size += n;
  return added;
}

uint8_t* Buffer::Data() {
  torvik_assert(this->data);
  return this->data;
}

const uint8_t* Buffer::Data() const {
  torvik_assert(this->data);
  return this->data;
}

}  // namespace Torvik
