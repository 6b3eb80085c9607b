/*
 * Prepare checks the target and claims an empty hidden file beside it, the caller writes to
 * path(), and Commit renames that file over the target. They share temporary_, which stays empty
 * until Prepare succeeds, so a Commit before that returns false. The destructor removes the hidden
 * file unless committed_ is set.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "llog.h"

namespace zor {
namespace mp4repair {

bool NotARegularFile(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0 && !S_ISREG(s.st_mode);
}

OutputFile::OutputFile(std::string target) : target_(std::move(target)) {}

OutputFile::~OutputFile() {
  if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
}

bool OutputFile::Prepare(bool quiet) {
  struct stat s;
  if (stat(target_.c_str(), &s) == 0) {
    if (!S_ISREG(s.st_mode)) {
      LOG_IF(3, !quiet) << "The output path is not a regular file: " << target_;
      return false;
    }
    if (access(target_.c_str(), W_OK) != 0) {
      LOG_IF(3, !quiet) << "The output file is write-protected: " << target_;
      return false;
    }
  }
  // A hidden name in the same folder, so that the rename never crosses file systems.
  static std::atomic<unsigned> counter{0};
  size_t slash = target_.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  for (int attempt = 0; attempt < 100; attempt++) {
    // The process id keeps processes apart, and the counter, shared by all objects, keeps those of
    // one process apart.
    const std::string mark = "." + std::to_string(getpid()) + "." + std::to_string(counter.fetch_add(1)) + ".part";
    // A name near the 255 bytes a file name may have leaves no room beside it: the hidden name goes without it.
    std::string candidate = folder + "." + (name.size() + mark.size() + 1 <= NAME_MAX ? name : "output") + mark;
    // O_EXCL makes a name already taken fail with EEXIST instead of truncating another's file;
    // only that error leads to another attempt.
    int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      temporary_ = candidate;
      return true;
    }
    if (errno != EEXIST) break;
  }
  LOG_IF(1, !quiet) << "Could not create file for writing: " << target_;
  return false;
}

bool OutputFile::Commit() {
  if (temporary_.empty()) return false;
  // On failure committed_ stays false, which leaves the hidden file to the destructor.
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    LOG(3) << "Could not put the repaired file in place: " << target_ << ": " << strerror(errno);
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace mp4repair
}  // namespace zor
