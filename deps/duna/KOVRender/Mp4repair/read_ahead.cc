#include "read_ahead.h"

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
  pending_ = busy_ = true;
  ok_ = false;
  if (!thread_.joinable()) {
    ok_ = ReadNow(file, pos, dest, count);
    busy_ = false;
    return;
  }
  wake_.notify_all();
}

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
    lock.unlock();
    bool ok = ReadNow(*file, pos, dest, count);
    lock.lock();
    ok_ = ok;
    busy_ = false;
    wake_.notify_all();
  }
}

}  // namespace mp4repair
}  // namespace zor
