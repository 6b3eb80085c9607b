// A copy of bytes from one file into another: inside the kernel where the file system copies
// them, through memory otherwise.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>

namespace zor {
namespace mp4repair {

// How a copy of bytes from one file into another ended.
struct CopyResult {
  enum End { kDone, kSourceShort, kWriteFailed };
  int64_t copied = 0;  // bytes in place at the target
  End end = kDone;     // kSourceShort: the source ended or failed to be read before them all
  // The kernel copy copied no more, and the rest went through memory: copies that follow
  // between the same files may go through memory at once.
  bool throughMemory = false;
};

struct CopyRoad {
  // The file system's copy, inside the kernel, first; through memory where it copies no more.
  bool kernel = true;
  // The writes of a copy through memory.
  ssize_t (*write)(int fd, const void* data, size_t count, off_t at) = pwrite;
};

// Copies `count` bytes of `source` at `from` to `target` at `to`, neither descriptor's position
// moving. Which road is the faster depends on the machine and on whether the bytes keep their
// place in the pages: the copy beside the scan tries both (media_copy.cc).
CopyResult CopyBytes(int source, int64_t from, int target, int64_t to, int64_t count, const CopyRoad& road = {});

}  // namespace mp4repair
}  // namespace zor
