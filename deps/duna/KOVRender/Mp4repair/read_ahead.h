// Reads a byte range of a file into memory on a thread of its own, while the caller works on.
#pragma once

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
  // Waits until the read that Start began is done; whether all its bytes were read (a file that
  // shrank or failed to be read gives false). False when none was started.
  bool Wait();

 private:
  void Run();
  static bool ReadNow(File& file, int64_t pos, uint8_t* dest, int64_t count);

  std::mutex mutex_;
  std::condition_variable wake_;
  File* file_ = nullptr;
  int64_t pos_ = 0;
  uint8_t* dest_ = nullptr;
  int64_t count_ = 0;
  bool pending_ = false;  // started, not yet waited for
  bool busy_ = false;     // the thread has a read to do
  bool ok_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace mp4repair
}  // namespace zor
