// A media location: a URL with a scheme, or a local POSIX or Windows path.
#pragma once

#include <cstdint>
#include <string>

namespace kovrender {

class Url {
 public:
  explicit Url(const std::string& text);

  // Last component of the path split at separator_; empty when there is none.
  std::string FileName() const;
  // Text after the last "." of the file name; empty without a ".".
  std::string Extension() const;

  std::string url_;
  std::string scheme_;  // lower-cased; empty for paths
  std::string host_;
  int32_t port_ = 0;  // 0 when absent or outside 1..65535
  std::string path_;
  std::string query_;
  char separator_ = '/';
};

}  // namespace kovrender
