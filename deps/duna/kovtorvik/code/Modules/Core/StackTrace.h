// The current thread's call stack as text, one frame a line.
#pragma once

#include <cstdint>

namespace Torvik {

class StackTrace {
 public:
  // Whole lines while they fit; the last frame that fits is cut so that its
  // newline and the terminating zero still fit. Never more than size - 1 characters.
  static void Dump(char* buf, int32_t size);
};

}  // namespace Torvik
