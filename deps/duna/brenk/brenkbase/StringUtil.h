// Byte-wise string helpers (ASCII case folding only).
#pragma once

#include <string>

namespace brenk {

std::string StringToLowerCase(const std::string& text);
bool StringStartsWith(const std::string& text, const std::string& prefix);
bool StringEndsWith(const std::string& text, const std::string& suffix);
bool StringStartsWithIgnoreCase(const std::string& text, const std::string& prefix);
bool StringEndsWithIgnoreCase(const std::string& text, const std::string& suffix);

}  // namespace brenk
