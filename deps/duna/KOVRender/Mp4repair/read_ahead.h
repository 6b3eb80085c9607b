// Reads a file on into a ring of memory on a thread of its own, ahead of a caller who looks at
// the bytes behind what it has read.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "file.h"
#include "mapped_file.h"

namespace zor {
namespace mp4repair {

class ReadAhead {
 public:
  ReadAhead();
  // Stops the reading.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Reads the bytes of the file from `pos` up to `limit`: the byte at `pos` to ring[at], each
  // later one behind it modulo `ringSize` (the ring is mapped twice in a row, so any run of up to
  // `ringSize` bytes is contiguous). The ring's bytes from there on are the reader's until Stop.
  void Start(File& file, int64_t pos, uint8_t* ring, size_t ringSize, size_t at, int64_t limit);
  // Reads the pages of `map` from `pos` up to `limit` in, in the same steps, for a caller who
  // looks at them in place; the pages before what Allow keeps are given up on the way.
  void StartPopulating(const MappedFile& map, int64_t pos, int64_t limit);
  // Lets the reader go on up to `limit` (a lower one is ignored); a populating reader may give up
  // the pages before `keepFrom`.
  void Allow(int64_t limit, int64_t keepFrom = 0);
  // Waits until the bytes before `to` are read, or the reader can read no further (it reached its
  // limit, or the file was cut short or failed to be read); the file position up to which it has read.
  int64_t WaitFor(int64_t to);
  // Stops the reading and waits for the read under way: the ring is the caller's again. The file
  // position up to which bytes were read.
  int64_t Stop();
  bool Running() const { return running_; }

 private:
  void Run();
  // Reads the next step; with the lock held, released while reading.
  void Step(std::unique_lock<std::mutex>& lock);
  // Gives up the pages due to go; with the lock held, released meanwhile.
  void Drop(std::unique_lock<std::mutex>& lock);
  bool DropDue() const { return map_ && keepFrom_ - droppedTo_ >= kDropStep; }
  static constexpr int64_t kDropStep = 8 << 20;

  std::mutex mutex_;
  std::condition_variable wake_;  // the reader: more is allowed, or stop
  std::condition_variable read_;  // the caller: bytes read, or the reader stopped
  File* file_ = nullptr;
  uint8_t* ring_ = nullptr;
  const MappedFile* map_ = nullptr;  // populating: the pages read in, not the ring
  int64_t keepFrom_ = 0;
  int64_t droppedTo_ = 0;
  size_t ringSize_ = 0;
  int64_t origin_ = 0;  // file position whose byte is at ring_[at_]
  size_t at_ = 0;
  int64_t readTo_ = 0;  // bytes before it are in the ring
  int64_t limit_ = 0;
  int64_t waitingFor_ = 0;
  bool running_ = false;  // started and not stopped (only the caller changes it)
  bool failed_ = false;   // a read fell short
  bool busy_ = false;     // a read is under way, outside the lock
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace mp4repair
}  // namespace zor
