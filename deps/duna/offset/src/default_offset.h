// The built-in lens offsets, one per layout, and the test for them.
#pragma once

#include <string>

namespace zor {

class DefaultOffset {
 public:
  static const char* const kLegacy;
  static const char* const kV2;
  static const char* const kV3;

  // 1: the default of the string's layout (versions 2 and 3: or the same
  // distortion within 0.0001); 0: a different offset of a layout that has a
  // default; -1: no lens type (invalid string); -2: no default for its lens
  // type.
  static int isDefaultOffset(const std::string& offset);
};

}  // namespace zor
