#include "copy_bytes.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

namespace zor {
namespace mp4repair {

namespace {
// The block of a copy through memory: it stays in the processor's cache between its read and
// its write.
constexpr size_t kBlock = 1 << 20;

// Up to `count` bytes inside the kernel; -1 where the file system copies none of them (not
// between these files, or no space: the road through memory finds out which), 0 at the source's end.
ssize_t KernelCopy(int source, int64_t from, int target, int64_t to, size_t count) {
  loff_t in = from, out = to;
  for (;;) {
    const ssize_t n = copy_file_range(source, &in, target, &out, count, 0);
    if (n >= 0 || errno != EINTR) return n;
  }
}
}  // namespace

CopyResult CopyBytes(int source, int64_t from, int target, int64_t to, int64_t count, const CopyRoad& road) {
  CopyResult result;
  bool kernel = road.kernel;
  std::unique_ptr<uint8_t[]> block;
  while (result.copied < count) {
    const int64_t left = count - result.copied;
    if (kernel) {
      const ssize_t n = KernelCopy(source, from + result.copied, target, to + result.copied,
                                   static_cast<size_t>(std::min<int64_t>(left, 1 << 30)));
      if (n > 0) {
        result.copied += n;
        continue;
      }
      // Ended or refused: the road through memory tells the source's end from a failed write.
      kernel = false;
      result.throughMemory = true;
    }
    if (!block) block.reset(new (std::nothrow) uint8_t[kBlock]);
    if (!block) {
      result.end = CopyResult::kWriteFailed;
      return result;
    }
    ssize_t n;
    do {
      n = pread(source, block.get(), static_cast<size_t>(std::min<int64_t>(left, kBlock)), from + result.copied);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      result.end = CopyResult::kSourceShort;
      return result;
    }
    // The block is written whole before the next is read: a write that writes nothing, or fails
    // otherwise than by a signal, ends the copy (errno is only asked after a failed call).
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = road.write(target, block.get() + done, static_cast<size_t>(n - done), to + result.copied + done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        result.copied += done;
        result.end = CopyResult::kWriteFailed;
        return result;
      }
      done += w;
    }
    result.copied += n;
  }
  return result;
}

}  // namespace mp4repair
}  // namespace zor
