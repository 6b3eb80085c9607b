#include "StringUtil.h"

#include <cctype>

namespace brenk {

std::string StringToLowerCase(const std::string& text) {
  std::string out(text);
  for (char& c : out) c = char(tolower(static_cast<unsigned char>(c)));
  return out;
}

bool StringStartsWith(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool StringEndsWith(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  return text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool StringStartsWithIgnoreCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  return StringStartsWith(StringToLowerCase(text), StringToLowerCase(prefix));
}

bool StringEndsWithIgnoreCase(const std::string& text, const std::string& suffix) {
  return StringEndsWith(StringToLowerCase(text), StringToLowerCase(suffix));
}

}  // namespace brenk
