/*
 * Owns the malloc'ed buffer behind a metadata value: copies go through Assign, moves hand over the
 * pointer and leave the source empty, and the destructor frees whatever is left.
 */
#include "metadata_value.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace extra_info {

MetadataValue::MetadataValue(MetadataValue&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), length_(std::exchange(other.length_, 0)) {}

MetadataValue& MetadataValue::operator=(const MetadataValue& other) {
  if (this != &other) Assign(other.data_, other.length_);
  return *this;
}

MetadataValue& MetadataValue::operator=(MetadataValue&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    length_ = std::exchange(other.length_, 0);
  }
  return *this;
}

MetadataValue::~MetadataValue() { std::free(data_); }

void MetadataValue::Assign(const void* data, uint64_t length) {
  uint8_t* fresh = nullptr;
  if (length > 0) {
    fresh = static_cast<uint8_t*>(std::malloc(length));
    if (!fresh) throw std::bad_alloc();
    std::memcpy(fresh, data, length);
  }
  // The old buffer goes only after the copy, so data may point into it, and a failed allocation
  // leaves the value as it was.
  std::free(data_);
  data_ = fresh;
  length_ = length;
}

}  // namespace extra_info
