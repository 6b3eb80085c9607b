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

// Up to `count` bytes read at `from` and written at `to` through `block`; the bytes written, 0
// where the source ended, -1 on an error.
ssize_t CopyThrough(int source, loff_t* from, int target, loff_t* to, size_t count, uint8_t* block) {
  const ssize_t n = pread(source, block, std::min(count, kBlock), *from);
  if (n <= 0) return n;
  for (ssize_t done = 0; done < n;) {
    const ssize_t w = pwrite(target, block + done, static_cast<size_t>(n - done), *to + done);
    if (w <= 0) return -1;
    done += w;
  }
  *from += n;
  *to += n;
  return n;
}
}  // namespace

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
  // Media data that moves by other than whole pages reaches the target in two pieces of each
  // page by the file system's copy: through memory it is copied faster then. (Such a copy can
  // never share the source's blocks either.) Without memory for the block, the file system copies.
  std::unique_ptr<uint8_t[]> block;
  if (!KeepsPagePlace(sourceStart_, targetStart_)) block.reset(new (std::nothrow) uint8_t[kBlock]);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || finish_ || reach_ > copied_; });
    if (stop_ || reach_ <= copied_) return;
    loff_t from = sourceStart_ + copied_;
    loff_t to = targetStart_ + copied_;
    size_t count = static_cast<size_t>(std::min(reach_ - copied_, kCopyStep));
    lock.unlock();
    ssize_t n = block ? CopyThrough(source_, &from, target_, &to, count, block.get())
                      : copy_file_range(source_, &from, target_, &to, count, 0);
    int error = errno;
    lock.lock();
    if (n < 0 && error == EINTR) continue;
    // Not supported between these files, no space, or the source ended: the save copies the rest.
    if (n <= 0) return;
    copied_ += n;
  }
}

}  // namespace mp4repair
}  // namespace zor
