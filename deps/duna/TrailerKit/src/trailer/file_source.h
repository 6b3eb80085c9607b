// Byte source over a local file; every call opens and closes the file.
#pragma once

#include <string>

#include "trailer/io_source.h"

namespace extra_info {

class FileSource : public IOSource {
 public:
  explicit FileSource(const std::string& path);

  int GetSize(int64_t* size) override;
  int Read(void* buffer, int length, int64_t position) override;
  int Write(const void* buffer, int length, int64_t position) override;
  int Truncate(int64_t length) override;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace extra_info
