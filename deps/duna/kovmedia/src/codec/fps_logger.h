// Counts events and logs their rate once per interval.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

namespace zor {

struct FPSCounter {
  int64_t count = 0;
  double intervalSeconds = 1.0;
  std::string name;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

class FPSLogger {
 public:
  // Counts one; when the interval has passed logs "FPSCounter:<name> fps:<rate>"
  // and restarts the count. Returns the logged rate, or a negative number.
  static double Inc(FPSCounter* counter);
  // One process-wide counter per name, made on first use.
  static double Inc(const std::string& name, double intervalSeconds);
};

}  // namespace zor
