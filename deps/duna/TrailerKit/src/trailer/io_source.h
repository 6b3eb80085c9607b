// Random-access byte source under the trailer code.
#pragma once

#include <cstdint>

namespace extra_info {

// Every call returns 0 on success; any other value is the implementation's
// failure value, which callers pass on unchanged.
class IOSource {
 public:
  virtual ~IOSource() = default;
  virtual int GetSize(int64_t* size) = 0;
  virtual int Read(void* buffer, int length, int64_t position) = 0;
  // A negative position appends at the end.
  virtual int Write(const void* buffer, int length, int64_t position) = 0;
  virtual int Truncate(int64_t length) = 0;
};

}  // namespace extra_info
