#include "media_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || finish_ || reach_ > copied_; });
    if (stop_ || reach_ <= copied_) return;
    loff_t from = sourceStart_ + copied_;
    loff_t to = targetStart_ + copied_;
    size_t count = static_cast<size_t>(std::min(reach_ - copied_, kCopyStep));
    lock.unlock();
    ssize_t n = copy_file_range(source_, &from, target_, &to, count, 0);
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
