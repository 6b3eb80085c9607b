// Byte source over a private copy of a buffer.
#pragma once

#include "trailer/io_source.h"

namespace extra_info {

// Owns its buffer through a raw pointer, so copying is disabled to prevent a double delete.
class MemorySource : public IOSource {
 public:
  MemorySource(const void* data, int length);
  ~MemorySource() override;
  MemorySource(const MemorySource&) = delete;
  MemorySource& operator=(const MemorySource&) = delete;

  int GetSize(int64_t* size) override;
  int Read(void* buffer, int length, int64_t position) override;
  int Write(const void* buffer, int length, int64_t position) override;
  int Truncate(int64_t length) override;

  // Null until something is stored. The pointer becomes invalid when a Write outgrows the capacity
  // or the source is destroyed.
  const uint8_t* data() const { return data_; }

 private:
  uint8_t* data_ = nullptr;
  int size_ = 0;
  // Never below size_.
  int capacity_ = 0;
};

}  // namespace extra_info
