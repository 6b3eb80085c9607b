// Reused frame buffers, one pool a byte size: a fresh buffer each frame costs
// its pages each time. A buffer goes back to its pool when its last reference
// is dropped, so none is written while another still reads it.
#pragma once

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/buffer.h>
}

namespace wrex::frender {

class BufferPools {
 public:
  // At most maxSizes pools: a new size past them ends the oldest pool (its
  // buffers still out stay valid until they are dropped).
  explicit BufferPools(size_t maxSizes = 4) : maxSizes_(maxSizes) {}
  ~BufferPools();
  BufferPools(const BufferPools&) = delete;
  BufferPools& operator=(const BufferPools&) = delete;

  // A buffer of size bytes, or null. Any thread.
  AVBufferRef* Get(size_t size);

 private:
  const size_t maxSizes_;
  std::mutex mutex_;
  std::vector<std::pair<size_t, AVBufferPool*>> pools_;
};

}  // namespace wrex::frender
