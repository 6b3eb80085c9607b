// Interface through which a source reads and fills a cache of its bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "llog.h"

namespace zor {

struct BasicSourceInfo {
  int64_t filesize = 0;  // 0: unknown
  int32_t seekable = -1; // -1 unknown, 0 no, 1 yes
};

// Pointer and length; null exactly when empty.
struct ByteSpan {
  ByteSpan() = default;
  ByteSpan(uint8_t* d, size_t n) : data(n ? d : nullptr), size(n) { CHECK(n == 0 || d != nullptr); }
  uint8_t* data = nullptr;
  size_t size = 0;
};

class AbstractSourceCache {
 public:
  virtual ~AbstractSourceCache() = default;
  virtual int ReadData(int64_t offset, ByteSpan dst, size_t* nread) = 0;
  virtual int WriteData(int64_t offset, ByteSpan src) = 0;
  virtual void SetSourceInfo(BasicSourceInfo info) = 0;
  virtual void GetSourceInfo(BasicSourceInfo* info) = 0;
  // Whether a source may read or write this cache at all.
  virtual bool IsEnabled() = 0;
  virtual void SetSourceError(int error) = 0;
};

}  // namespace zor
