// The repaired file is written beside its final path under a temporary name and put in place only
// when it is whole, so that a failed repair never touches what is at the output path.
#pragma once

#include <string>

namespace zor {
namespace mp4repair {

// Whether the path names something other than a regular file (a FIFO, a device, a folder). A
// path that does not exist is not refused here: opening it reports that.
bool NotARegularFile(const std::string& path);

class OutputFile {
 public:
  explicit OutputFile(std::string target);
  // Removes the temporary file unless it was put in place.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Checks the target (a write-protected file or anything but a regular file is left alone and
  // refused) and creates the empty temporary file beside it. False with a log line otherwise
  // (`quiet`: without one).
  bool Prepare(bool quiet = false);
  // Where the file is written until Commit.
  const std::string& path() const { return temporary_; }
  // Renames the temporary file onto the target; false (and the temporary file removed) on failure.
  bool Commit();

 private:
  std::string target_;
  std::string temporary_;
  bool committed_ = false;
};

}  // namespace mp4repair
}  // namespace zor
