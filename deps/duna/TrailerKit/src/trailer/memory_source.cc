/*
 * Keeps a growable heap buffer in which size_ marks the readable bytes and capacity_ the allocated
 * ones. Write enlarges the buffer when needed, while Truncate only lowers size_ and keeps the
 * memory. Calls outside the valid range return -1 and change nothing.
 */
#include "trailer/memory_source.h"

#include <climits>
#include <cstring>

namespace extra_info {

// Null data with a positive length gives zeros; a length of 0 or less allocates nothing.
MemorySource::MemorySource(const void* data, int length) {
  if (length > 0) {
    data_ = new uint8_t[length];
    if (data) {
      memcpy(data_, data, length);
    } else {
      memset(data_, 0, length);
    }
    size_ = capacity_ = length;
  }
}

MemorySource::~MemorySource() { delete[] data_; }

int MemorySource::GetSize(int64_t* size) {
  *size = size_;
  return 0;
}

int MemorySource::Read(void* buffer, int length, int64_t position) {
  // With size_ 10 and length 4, position 6 is the last one accepted. A length above size_ makes
  // the right side negative, so it is refused too.
  if (position < 0 || length < 0 || position > size_ - length) return -1;
  if (length > 0) memcpy(buffer, data_ + position, length);
  return 0;
}

int MemorySource::Write(const void* buffer, int length, int64_t position) {
  if (length < 0) return -1;
  int64_t start = position < 0 ? size_ : position;
  // Keeps end within int, which size_ and capacity_ require, without overflowing the sum.
  if (start > INT_MAX - length) return -1;
  int64_t end = start + length;
  if (end > capacity_) {
    uint8_t* grown = new uint8_t[end];
    if (size_ > 0) memcpy(grown, data_, size_);
    // The old bytes are gone before the new ones are copied in, so buffer must not point into
    // data_.
    delete[] data_;
    data_ = grown;
    capacity_ = static_cast<int>(end);
  }
  // A write past the end leaves no undefined gap: the gap reads as zeros.
  if (start > size_) memset(data_ + size_, 0, start - size_);
  if (length > 0) memcpy(data_ + start, buffer, length);
  if (end > size_) size_ = static_cast<int>(end);
  return 0;
}

int MemorySource::Truncate(int64_t length) {
  if (length < 0 || length > size_) return -1;
  size_ = static_cast<int>(length);
  return 0;
}

}  // namespace extra_info
