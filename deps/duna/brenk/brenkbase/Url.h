// Strict http/https URL split into what an HTTP client needs.
#pragma once

#include <cstdint>
#include <string>

namespace brenk {

class Url {
 public:
  explicit Url(const std::string& text);

  bool IsValid() const { return valid_; }
  // An IPv6 address without its brackets.
  const std::string& Host() const { return host_; }
  uint16_t Port() const { return port_; }
  const std::string& Scheme() const { return scheme_; }  // as written
  const std::string& UserInfo() const { return userInfo_; }
  const std::string& Path() const { return path_; }
  const std::string& Query() const { return query_; }
  const std::string& Fragment() const { return fragment_; }
  // Path, query and fragment as sent in the request line; "/" when none.
  const std::string& RequestTarget() const { return requestTarget_; }
  const std::string& Text() const { return url_; }

 private:
  bool Parse();

  std::string host_;
  uint16_t port_ = 0;
  std::string scheme_;
  std::string userInfo_;
  std::string path_;
  std::string query_;
  std::string fragment_;
  std::string requestTarget_;
  std::string url_;
  bool valid_ = false;
};

}  // namespace brenk
