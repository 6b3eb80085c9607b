// Monotonic time in microseconds; only differences are meaningful.
#pragma once

#include <cstdint>

namespace Torvik {

class Clock {
 public:
  static int64_t Now();
};

}  // namespace Torvik
