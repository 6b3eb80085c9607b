/*
 * Reads the steady clock in nanoseconds and cuts to whole microseconds.
 */
#include "Core/Clock.h"

#include <chrono>

namespace Torvik {

int64_t Clock::Now() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return ns.count() / 1000;
}

}  // namespace Torvik
