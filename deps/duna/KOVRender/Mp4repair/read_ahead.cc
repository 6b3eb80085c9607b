#include "read_ahead.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace zor {
namespace mp4repair {

ReadAhead::ReadAhead() {
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread to be had: Start reads at once.
  }
}

ReadAhead::~ReadAhead() {
  Wait();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    wake_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

void ReadAhead::Start(File& file, int64_t pos, uint8_t* dest, int64_t count) {
  Wait();
  std::lock_guard<std::mutex> lock(mutex_);
  file_ = &file;
  pos_ = pos;
  dest_ = dest;
  count_ = count;
  job_ = Job::kRead;
  pending_ = busy_ = true;
  ok_ = false;
  if (!thread_.joinable()) {
    ok_ = ReadNow(file, pos, dest, count);
    busy_ = false;
    return;
  }
  wake_.notify_all();
}

void ReadAhead::StartMapping(const uint8_t* at, int64_t count) { StartOnPages(Job::kMap, at, count); }

void ReadAhead::StartDropping(const uint8_t* at, int64_t count) { StartOnPages(Job::kDrop, at, count); }

void ReadAhead::StartOnPages(Job job, const uint8_t* at, int64_t count) {
  // The caller maps pages itself as it reads them: only another thread gains by either job.
  if (!thread_.joinable() || count <= 0) return;
  Wait();
  mapAt_ = at;
  count_ = count;
  StartJob(job);
}

void ReadAhead::StartUnmapping(void* at, size_t count) {
  Wait();
  if (!thread_.joinable()) {
    munmap(at, count);
    return;
  }
  mapAt_ = static_cast<const uint8_t*>(at);
  count_ = static_cast<int64_t>(count);
  StartJob(Job::kUnmap);
}

void ReadAhead::StartJob(Job job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    file_ = nullptr;
    job_ = job;
    pending_ = busy_ = true;
    ok_ = false;
  }
  wake_.notify_all();
}

bool ReadAhead::MapNow(const uint8_t* at, int64_t count) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t from = reinterpret_cast<uintptr_t>(at) / page * page;
  uintptr_t to = reinterpret_cast<uintptr_t>(at) + static_cast<uintptr_t>(count);
#ifdef MADV_POPULATE_READ
  if (madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_READ) == 0) return true;
  if (errno != EINVAL) return false;
#endif
  // Systems without it: a read of each page maps it.
  uint8_t sum = 0;
  for (uintptr_t p = from; p < to; p += page) sum ^= *reinterpret_cast<const volatile uint8_t*>(p);
  (void)sum;
  return true;
}

bool ReadAhead::Idle() { return !busy_.load(); }

bool ReadAhead::ReadNow(File& file, int64_t pos, uint8_t* dest, int64_t count) {
  try {
    file.ReadAt(pos, reinterpret_cast<char*>(dest), count);
    return true;
  } catch (const std::string&) {
    return false;
  }
}

bool ReadAhead::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!pending_) return false;
  wake_.wait(lock, [this] { return !busy_; });
  pending_ = false;
  return ok_;
}

void ReadAhead::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || busy_; });
    if (stop_) return;
    File* file = file_;
    int64_t pos = pos_, count = count_;
    uint8_t* dest = dest_;
    const uint8_t* mapAt = mapAt_;
    const Job job = job_;
    lock.unlock();
    void* pages = const_cast<uint8_t*>(mapAt);
    bool ok = job == Job::kRead    ? ReadNow(*file, pos, dest, count)
              : job == Job::kMap   ? MapNow(mapAt, count)
              : job == Job::kUnmap ? munmap(pages, static_cast<size_t>(count)) == 0
                                   : madvise(pages, static_cast<size_t>(count), MADV_DONTNEED) == 0;
    lock.lock();
    ok_ = ok;
    busy_ = false;
    wake_.notify_all();
  }
}

}  // namespace mp4repair
}  // namespace zor
