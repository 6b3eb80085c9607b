/*
 * Serves size queries, reads and writes on a local file by path through the brenk helpers, turning
 * their true or false into 0 or 1, while Truncate passes on the system call's own 0 or -1.
 */
#include "trailer/file_source.h"

#include <unistd.h>

#include "brenkbase/FileUtil.h"

namespace extra_info {

FileSource::FileSource(const std::string& path) : path_(path) {}

int FileSource::GetSize(int64_t* size) {
  uint64_t value = 0;
  if (!brenk::GetFileSize(path_, &value)) return 1;
  *size = static_cast<int64_t>(value);
  return 0;
}

int FileSource::Read(void* buffer, int length, int64_t position) {
  if (length < 0 || position < 0) return 1;
  return brenk::ReadFile(path_, buffer, length, position) ? 0 : 1;
}

int FileSource::Write(const void* buffer, int length, int64_t position) {
  if (length < 0) return 1;
  return brenk::WriteFile(path_, buffer, length, position) ? 0 : 1;
}

int FileSource::Truncate(int64_t length) { return truncate(path_.c_str(), length); }

}  // namespace extra_info
