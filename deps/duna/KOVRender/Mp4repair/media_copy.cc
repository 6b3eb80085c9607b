#include "media_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <system_error>

namespace zor {
namespace mp4repair {

namespace {
// One call's share: the copy stops soon when asked to, and follows the scan closely.
constexpr int64_t kCopyStep = 8 << 20;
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

MediaCopy::MediaCopy(const std::string& source, int64_t sourceStart, const std::string& target, int64_t targetStart)
    : sourceStart_(sourceStart), targetStart_(targetStart), targetPath_(target), sourcePath_(source) {
  source_ = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  target_ = open(target.c_str(), O_WRONLY | O_CLOEXEC);
  try {
    if (source_ >= 0 && target_ >= 0) thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread to be had: the save copies all of it.
  }
}

MediaCopy::~MediaCopy() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    wake_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
  if (source_ >= 0) close(source_);
  if (target_ >= 0) close(target_);
}

void MediaCopy::Reach(int64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (bytes <= reach_) return;
  reach_ = bytes;
  wake_.notify_one();
}

void MediaCopy::Limit(int64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  reach_ = std::min(reach_, bytes);
}

int64_t MediaCopy::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finish_ = true;
    wake_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
  return copied_;
}

void MediaCopy::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Where the kernel copy refuses these files once, the steps after it go through memory.
  CopyRoad road;
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || finish_ || reach_ > copied_; });
    if (stop_ || reach_ <= copied_) return;
    const int64_t done = copied_;
    const int64_t count = std::min(reach_ - copied_, kCopyStep);
    lock.unlock();
    const CopyResult copy = CopyBytes(source_, sourceStart_ + done, target_, targetStart_ + done, count, road);
    if (copy.throughMemory) road.kernel = false;
    lock.lock();
    copied_ += copy.copied;
    // The source ended, or no space: the save copies the rest, and finds out which.
    if (copy.end != CopyResult::kDone) return;
  }
}

}  // namespace mp4repair
}  // namespace zor
