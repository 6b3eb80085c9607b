// Copies the media data into the repaired file while the scan is still reading it: the copy (the
// file system's, or through memory where that costs less) runs beside the scan, and the save only
// copies what is left.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "copy_bytes.h"

namespace zor {
namespace mp4repair {

class MediaCopy {
 public:
  // Bytes of `source` from `sourceStart` on go to `target` from `targetStart` on, in order.
  // Nothing is copied when either file cannot be opened.
  MediaCopy(const std::string& source, int64_t sourceStart, const std::string& target, int64_t targetStart);
  // Gives up the copy (the bytes on their way are finished) and closes the files.
  ~MediaCopy();
  MediaCopy(const MediaCopy&) = delete;
  MediaCopy& operator=(const MediaCopy&) = delete;

  // The first `bytes` of the media data may be copied (those the repaired file holds as they are,
  // and maybe more: the caller cuts off what it copied past them).
  void Reach(int64_t bytes);
  // Waits until what Reach allowed is copied, or the copy failed, and gives the number of leading
  // bytes that are in the target.
  int64_t Finish();
  // No bytes past the first `bytes` are wanted (nor allowed any more): the copy stops at the end
  // of its step under way. What it copied past them is the caller's to cut off.
  void Limit(int64_t bytes);

  const std::string& source() const { return sourcePath_; }
  int64_t sourceStart() const { return sourceStart_; }
  int64_t targetStart() const { return targetStart_; }
  const std::string& target() const { return targetPath_; }

 private:
  void Run();

  int source_ = -1;
  int target_ = -1;
  const int64_t sourceStart_;
  const int64_t targetStart_;
  const std::string targetPath_;
  const std::string sourcePath_;
  std::mutex mutex_;
  std::condition_variable wake_;
  int64_t reach_ = 0;
  int64_t copied_ = 0;
  bool stop_ = false;     // given up
  bool finish_ = false;   // nothing more will be allowed
  std::thread thread_;
};

}  // namespace mp4repair
}  // namespace zor
