#include "Url.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "StringUtil.h"

namespace brenk {

Url::Url(const std::string& text) : url_(text) { valid_ = Parse(); }

bool Url::Parse() {
  size_t colon = url_.find(':');
  if (colon == std::string::npos) return false;
  scheme_ = url_.substr(0, colon);
  if (url_.find("//", colon) != colon + 1) return false;
  const std::string lower = StringToLowerCase(scheme_);
  if (lower != "http" && lower != "https") return false;

  const size_t start = colon + 3;
  // The authority ends at the path, the query or the fragment, whichever comes first.
  const size_t end = url_.find_first_of("/?#", start);
  const std::string authority = url_.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (end == std::string::npos) {
    path_ = "/";
    requestTarget_ = "/";
  } else {
    requestTarget_ = url_[end] == '/' ? url_.substr(end) : "/" + url_.substr(end);
    size_t mark = requestTarget_.find_first_of("?#");
    if (mark == std::string::npos) {
      path_ = requestTarget_;
    } else {
      path_ = requestTarget_.substr(0, mark);
      if (requestTarget_[mark] == '#') {
        fragment_ = requestTarget_.substr(mark + 1);
      } else {
        size_t hash = requestTarget_.find('#', mark + 1);
        if (hash == std::string::npos) {
          query_ = requestTarget_.substr(mark + 1);
        } else {
          query_ = requestTarget_.substr(mark + 1, hash - mark - 1);
          fragment_ = requestTarget_.substr(hash + 1);
        }
      }
    }
  }

  std::string hostPort = authority;
  size_t at = authority.find('@');
  if (at != std::string::npos) {
    userInfo_ = authority.substr(0, at);
    hostPort = authority.substr(at + 1);
  }
  std::string portText;
  if (hostPort.compare(0, 1, "[") == 0) {
    // IPv6 address: its colons are inside the brackets, which the host does not keep.
    const size_t close = hostPort.find(']');
    if (close == std::string::npos) return false;
    host_ = hostPort.substr(1, close - 1);
    if (close + 1 < hostPort.size()) {
      if (hostPort[close + 1] != ':') return false;
      portText = hostPort.substr(close + 2);
    }
  } else {
    size_t portColon = hostPort.find(':');
    if (portColon != std::string::npos) {
      host_ = hostPort.substr(0, portColon);
      portText = hostPort.substr(portColon + 1);
    } else {
      host_ = hostPort;
    }
  }

  if (!portText.empty()) {
    const char* begin = portText.c_str();
    char* end = nullptr;
    errno = 0;
    long value = strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
    port_ = uint16_t(value);
  } else {
    port_ = lower == "http" ? 80 : 443;
  }
  return !host_.empty();
}

}  // namespace brenk
