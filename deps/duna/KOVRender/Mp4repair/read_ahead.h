// Reads a byte range of a file into memory on a thread of its own, while the caller works on; or
// maps the pages of a range of a file mapping ahead of the caller, who then finds them in place.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "file.h"

namespace zor {
namespace mp4repair {

class ReadAhead {
 public:
  ReadAhead();
  // Waits for the read under way.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Reads `count` bytes of the file at `pos` into `dest`; the memory is the reader's until Wait.
  void Start(File& file, int64_t pos, uint8_t* dest, int64_t count);
  // Has the pages of `count` bytes of a read-only file mapping at `at` mapped (the mapping stays
  // the caller's, who must not unmap it before Wait). Where there is no thread, nothing is done.
  void StartMapping(const uint8_t* at, int64_t count);
  // Unmaps `count` bytes of memory mapped at `at` (the caller gives them up).
  void StartUnmapping(void* at, size_t count);
  // Drops the page mappings of `count` bytes of a file mapping at `at` (page aligned): the
  // mapping stays, its pages are mapped again where they are read.
  void StartDropping(const uint8_t* at, int64_t count);
  // Waits until the read that Start began is done; whether all its bytes were read. False when
  // none was started.
  bool Wait();
  // No job under way: Start would not wait.
  bool Idle();

 private:
  void Run();
  static bool ReadNow(File& file, int64_t pos, uint8_t* dest, int64_t count);
  static bool MapNow(const uint8_t* at, int64_t count);
  // Jobs of a thread: a read into memory, mapping pages of a mapping, unmapping it.
  enum class Job { kRead, kMap, kUnmap, kDrop };
  void StartJob(Job job);
  // A mapping or dropping job on `count` bytes of a mapping at `at`, where there is a thread.
  void StartOnPages(Job job, const uint8_t* at, int64_t count);

  std::mutex mutex_;
  std::condition_variable wake_;
  File* file_ = nullptr;
  int64_t pos_ = 0;
  uint8_t* dest_ = nullptr;
  int64_t count_ = 0;
  const uint8_t* mapAt_ = nullptr;  // the pages of a mapping or unmapping job
  Job job_ = Job::kRead;
  bool pending_ = false;  // started, not yet waited for
  std::atomic<bool> busy_{false};  // the thread has a job to do
  bool ok_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace mp4repair
}  // namespace zor
