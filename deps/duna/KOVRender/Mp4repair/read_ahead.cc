#include "read_ahead.h"

#include <fcntl.h>

#include <algorithm>
#include <string>
#include <system_error>

namespace zor {
namespace mp4repair {

namespace {
// One read's share: few, large reads (each wakes the caller once), while the caller waits for
// no more than it needs.
constexpr int64_t kStep = 8 << 20;
}  // namespace

ReadAhead::ReadAhead() {
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread to be had: WaitFor reads on the caller's thread.
  }
}

ReadAhead::~ReadAhead() {
  Stop();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ReadAhead::Start(File& file, int64_t pos, uint8_t* ring, size_t ringSize, size_t at, int64_t limit) {
  Stop();
  // The system reads the file on ahead of the reads (most of all from slow media).
  posix_fadvise(file.Descriptor(), static_cast<off_t>(pos), 0, POSIX_FADV_SEQUENTIAL);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    file_ = &file;
    ring_ = ring;
    map_ = nullptr;
    ringSize_ = ringSize;
    origin_ = readTo_ = pos;
    at_ = at;
    limit_ = limit;
    failed_ = false;
    running_ = true;
  }
  wake_.notify_all();
}

void ReadAhead::StartPopulating(const MappedFile& map, int64_t pos, int64_t limit) {
  Stop();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    file_ = nullptr;
    ring_ = nullptr;
    map_ = &map;
    origin_ = readTo_ = keepFrom_ = droppedTo_ = pos;
    limit_ = limit;
    failed_ = false;
    running_ = true;
  }
  wake_.notify_all();
}

void ReadAhead::Allow(int64_t limit, int64_t keepFrom) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || (limit <= limit_ && keepFrom <= keepFrom_)) return;
    limit_ = std::max(limit_, limit);
    keepFrom_ = std::max(keepFrom_, keepFrom);
  }
  wake_.notify_all();
}

int64_t ReadAhead::WaitFor(int64_t to) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!running_) return readTo_;
  to = std::min(to, limit_);
  if (!thread_.joinable()) {
    while (readTo_ < to && !failed_) Step(lock);
    return readTo_;
  }
  waitingFor_ = to;
  read_.wait(lock, [&] { return readTo_ >= to || failed_; });
  waitingFor_ = 0;
  return readTo_;
}

int64_t ReadAhead::Stop() {
  std::unique_lock<std::mutex> lock(mutex_);
  running_ = false;
  read_.wait(lock, [this] { return !busy_; });
  return readTo_;
}

void ReadAhead::Step(std::unique_lock<std::mutex>& lock) {
  // A caller ahead of a populating reader has read the pages it passed itself (and lets them go):
  // the reader goes on from the first page it keeps.
  if (map_ && readTo_ < keepFrom_) readTo_ = keepFrom_;
  const int64_t pos = readTo_;
  const int64_t count = std::min(limit_ - pos, kStep);
  const MappedFile* map = map_;
  uint8_t* dest = map ? nullptr : ring_ + (at_ + static_cast<size_t>(pos - origin_)) % ringSize_;
  File* file = file_;
  busy_ = true;
  lock.unlock();
  bool ok = true;
  if (map) {
    ok = map->Populate(pos, pos + count);
  } else {
    try {
      file->ReadAt(pos, reinterpret_cast<char*>(dest), count);
    } catch (const std::string&) {
      ok = false;
    }
  }
  lock.lock();
  busy_ = false;
  if (ok)
    readTo_ = pos + count;
  else
    failed_ = true;
}

void ReadAhead::Drop(std::unique_lock<std::mutex>& lock) {
  const int64_t from = droppedTo_, to = keepFrom_;
  const MappedFile* map = map_;
  droppedTo_ = to;
  busy_ = true;
  lock.unlock();
  map->Drop(from, to);
  lock.lock();
  busy_ = false;
  if (!running_) read_.notify_all();
}

void ReadAhead::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || (running_ && ((!failed_ && readTo_ < limit_) || DropDue())); });
    if (stop_) return;
    if (DropDue()) {
      Drop(lock);
      continue;
    }
    Step(lock);
    if (!running_ || failed_ || readTo_ >= waitingFor_ || readTo_ >= limit_) read_.notify_all();
  }
}

}  // namespace mp4repair
}  // namespace zor
