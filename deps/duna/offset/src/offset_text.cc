/*
 * Splits offset text into fields, reads numbers from them, and appends formatted output. Real
 * numbers are read and written through one shared C locale object: reading passes it directly,
 * while appending makes it the thread's locale for the duration of the call.
 */
#include "offset_text.h"

#include <locale.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace zor {
namespace offset_text {
namespace {

locale_t CLocale() {
  // Created once, on first use, and kept for the life of the process.
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

// Switches the calling thread to the C locale for its lifetime.
class CLocaleScope {
 public:
  CLocaleScope() : previous_(uselocale(CLocale())) {}
  ~CLocaleScope() { uselocale(previous_); }
  // A copy would restore the previous locale a second time when destroyed.
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t previous_;
};

}  // namespace

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t pos = text.find(separator, start);
    if (pos == std::string::npos) {
      fields.emplace_back(text, start);
      return fields;
    }
    fields.emplace_back(text, start, pos - start);
    start = pos + 1;
  }
}

int ReadInt(const std::string& field) {
  const long v = strtol(field.c_str(), nullptr, 10);
  // strtol itself stops at the limits of long, so even longer digit strings end up clamped here.
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

double ReadDouble(const std::string& field) { return strtod_l(field.c_str(), nullptr, CLocale()); }

void AppendF(std::string* out, const char* format, ...) {
  CLocaleScope c_locale;
  char small[256];
  va_list ap;
  va_start(ap, format);
  const int n = vsnprintf(small, sizeof(small), format, ap);
  va_end(ap);
  if (n < 0) return;
  // n leaves out the terminating zero: 255 characters fit the buffer, 256 do not.
  if (static_cast<size_t>(n) < sizeof(small)) {
    out->append(small, n);
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  // The first vsnprintf used up the argument list, so it has to be started again.
  va_start(ap, format);
  vsnprintf(&big[0], big.size(), format, ap);
  va_end(ap);
  out->append(big.data(), n);
}

}  // namespace offset_text
}  // namespace zor
