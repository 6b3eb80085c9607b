// Lenient split of any resource name (web URL, local, drive or network
// path). BaseUrl() drops the query, so one media URL with another access
// token keys the same cache entry.
#pragma once

#include <cstdint>
#include <string>

namespace brenk {

class Uri {
 public:
  explicit Uri(const std::string& text);

  // http(s): scheme://host[:port]path; anything else: the text unchanged.
  std::string BaseUrl() const;

  const std::string& Scheme() const { return scheme_; }  // lower case
  const std::string& Host() const { return host_; }
  int32_t Port() const { return port_; }  // -1 when none was given
  const std::string& Path() const { return path_; }
  const std::string& Query() const { return query_; }
  char Separator() const { return separator_; }

 private:
  void Parse();

  std::string uri_;
  std::string scheme_;
  std::string host_;
  int32_t port_ = -1;  // 32 bits: ports above 32767 stay distinct cache keys
  std::string path_;
  std::string query_;
  char separator_ = '/';
};

}  // namespace brenk
