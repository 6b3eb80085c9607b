#include "media_copy.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iomanip>
#include <limits>
#include <memory>
#include <system_error>

#include "brenkbase/ThreadClock.h"
#include "llog.h"

namespace zor {
namespace mp4repair {

namespace {
// One call's share: the copy stops soon when asked to, and follows the scan closely.
constexpr int64_t kCopyStep = 8 << 20;

// Which road copies at less cost depends on the machine and on whether the media data keeps its
// place in the pages: the first steps take the file system's copy and the copy through memory in
// turn, and the rest of the copy keeps the road whose cheapest step cost less processor time a byte.
constexpr bool kTrialRoads[] = {true, false, true, false, true, false};  // kernel or not, step by step
constexpr int kTrialSteps = sizeof(kTrialRoads) / sizeof(kTrialRoads[0]);

// Whether the file system allocates a file's blocks without writing them (as unwritten extents);
// others (FAT) fill them with zeros first, a second write of all the media data.
bool AllocatesWithoutWriting(int fd) {
  struct statfs s;
  if (fstatfs(fd, &s) != 0) return false;
  return s.f_type == EXT4_SUPER_MAGIC || s.f_type == XFS_SUPER_MAGIC || s.f_type == BTRFS_SUPER_MAGIC;
}

double ThreadSeconds() { return static_cast<double>(brenk::CurrentThreadNanoseconds()) * 1e-9; }

struct RoadTrial {
  int steps = 0;
  double kernel = -1, memory = -1;  // least processor seconds a byte so far; -1 untried

  bool Trying(const CopyRoad& road) const { return road.kernel && steps < kTrialSteps; }
  bool KernelNext() const { return kTrialRoads[steps]; }
  // Counts a step that copied `bytes`; true once the trial is over.
  bool Count(bool kernelStep, double seconds, int64_t bytes) {
    double& least = kernelStep ? kernel : memory;
    const double cost = seconds / static_cast<double>(bytes);
    if (least < 0 || cost < least) least = cost;
    return ++steps == kTrialSteps;
  }
};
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
  RoadTrial trial;
  constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
  int64_t allocatedTo = AllocatesWithoutWriting(target_) ? 0 : kNever;  // of the media data, in the target
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || finish_ || reach_ > copied_; });
    if (stop_ || reach_ <= copied_) return;
    const int64_t done = copied_;
    const int64_t count = std::min(reach_ - copied_, kCopyStep);
    const int64_t allowed = reach_;
    lock.unlock();
    // The target's blocks for all that may be copied are allocated at once, so that the file system
    // need not reserve them page by page as the copy writes (a quarter of its time on ext4). The
    // file grows to their end: the save cuts off what the repaired file does not hold. Where the
    // file system allocates none, or not so, the writes reserve them as before.
    if (allowed > allocatedTo)
      allocatedTo = fallocate(target_, 0, targetStart_ + allocatedTo, allowed - allocatedTo) == 0 ? allowed : kNever;
    const bool trying = trial.Trying(road);
    CopyRoad step = road;
    if (trying) step.kernel = trial.KernelNext();
    const double started = trying ? ThreadSeconds() : 0;
    const CopyResult copy = CopyBytes(source_, sourceStart_ + done, target_, targetStart_ + done, count, step);
    if (copy.throughMemory) {
      road.kernel = false;
    } else if (trying && copy.copied > 0 && trial.Count(step.kernel, ThreadSeconds() - started, copy.copied)) {
      road.kernel = trial.kernel <= trial.memory;
      LOG(1) << "Media data copy: " << (road.kernel ? "by the file system" : "through memory") << std::fixed
             << std::setprecision(2) << "; cheapest steps by the file system " << trial.kernel * 1e3 * kCopyStep
             << " ms, through memory " << trial.memory * 1e3 * kCopyStep << " ms of processor time for "
             << (kCopyStep >> 20) << " MB";
    }
    lock.lock();
    copied_ += copy.copied;
    // The source ended, or no space: the save copies the rest, and finds out which.
    if (copy.end != CopyResult::kDone) return;
  }
}

}  // namespace mp4repair
}  // namespace zor
