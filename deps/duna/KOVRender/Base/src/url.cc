/*
 * Splits a string into scheme, host, port, path and query once, in the constructor; FileName and
 * Extension work on the stored path. Text without a scheme, and Windows paths, become the path as
 * a whole.
 */
#include "url.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace kovrender {

namespace {

int32_t ReadPort(const std::string& text) {
  std::istringstream in(text);
  long long value = 0;
  // Stream rules: blanks skipped, a sign, stops at a non-digit; nothing read
  // leaves 0. A number that is no TCP port names none.
  in >> value;
  // An overflowing number is stored as the largest long long, so this check turns it into 0 as
  // well.
  if (value < 1 || value > 65535) return 0;
  return static_cast<int32_t>(value);
}

}  // namespace

Url::Url(const std::string& s) : url_(s) {
  const size_t n = s.size();
  if (n < 2) {
    path_ = s;
    return;
  }
  if (s.find(":\\") != std::string::npos || s.find("\\\\") == 0) {
    path_ = s;
    // FileName splits at this character, so it has to match the kind of path.
    separator_ = '\\';
    return;
  }
  const size_t p = s.find("://");
  if (n < 3 || p == std::string::npos) {
    path_ = s;
    return;
  }
  scheme_ = s.substr(0, p);
  std::transform(scheme_.begin(), scheme_.end(), scheme_.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const size_t f = p + 3;
  if (f >= n) return;
  size_t e = s.find('/', f);
  if (e == std::string::npos) e = n;
  const std::string authority = s.substr(f, e - f);
  const size_t c = authority.find(':');
  if (c == std::string::npos) {
    host_ = authority;
  } else {
    // A trailing ":" names no port: the host alone.
    host_ = authority.substr(0, c);
    if (c + 1 < authority.size()) port_ = ReadPort(authority.substr(c + 1));
  }
  if (e == n) return;
  const size_t q = s.find('?', e);
  if (q != std::string::npos) {
    path_ = s.substr(e, q - e);
    query_ = s.substr(q + 1);
  } else {
    path_ = s.substr(e);
  }
}

std::string Url::FileName() const {
  std::istringstream in(path_);
  // getline yields no empty last field, so "/a/b/" gives "b"; an empty path gives an empty name.
  std::string part, last;
  while (std::getline(in, part, separator_)) last = part;
  return last;
}

std::string Url::Extension() const {
  const std::string name = FileName();
  // The last dot counts: "a.tar.gz" gives "gz", and a name ending in a dot gives an empty
  // extension.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return std::string();
  return name.substr(dot + 1);
}

}  // namespace kovrender
