#include "Uri.h"

#include <sstream>

#include "StringUtil.h"

namespace brenk {

Uri::Uri(const std::string& text) : uri_(text) { Parse(); }

void Uri::Parse() {
  if (uri_.size() < 2) {
    path_ = uri_;
    return;
  }
  if (uri_.find(":\\") != std::string::npos || uri_.compare(0, 2, "\\\\") == 0) {
    path_ = uri_;
    separator_ = '\\';
    return;
  }
  size_t sep = uri_.size() >= 3 ? uri_.find("://") : std::string::npos;
  if (sep == std::string::npos) {
    path_ = uri_;
    return;
  }
  scheme_ = StringToLowerCase(uri_.substr(0, sep));
  const size_t start = sep + 3;
  if (start >= uri_.size()) return;

  // The authority ends at the path, the query or the fragment.
  size_t slash = uri_.find_first_of("/?#", start);
  std::string authority = uri_.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
  // Neither the colon of a password nor those of a bracketed IPv6 host start the port.
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  const size_t bracket = authority.compare(0, 1, "[") == 0 ? authority.find(']') : 0;
  size_t colon = bracket == std::string::npos ? bracket : authority.find(':', bracket);
  if (colon == std::string::npos) {
    host_ = authority;
  } else {
    host_ = authority.substr(0, colon);
    // An empty port text counts as no port.
    if (colon + 1 < authority.size()) {
      std::istringstream in(authority.substr(colon + 1));
      int32_t port = 0;
      in >> port;  // no number: 0; out of range: the 32-bit limit
      port_ = port;
    }
  }
  if (slash == std::string::npos) return;
  size_t question = uri_.find('?', slash);
  if (question == std::string::npos) {
    path_ = uri_.substr(slash);
  } else {
    path_ = uri_.substr(slash, question - slash);
    query_ = uri_.substr(question + 1);
  }
}

std::string Uri::BaseUrl() const {
  if (scheme_ != "http" && scheme_ != "https") return uri_;
  std::string base = scheme_ + "://" + host_;
  if (port_ >= 0) base += ":" + std::to_string(port_);
  return base + path_;
}

}  // namespace brenk
