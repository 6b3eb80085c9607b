#include "media_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

namespace zor {
namespace mp4repair {

namespace {
// One call's share: the copy stops soon when asked to, and follows the scan closely.
constexpr int64_t kCopyStep = 8 << 20;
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
