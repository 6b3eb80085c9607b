// Logs the frame rate of a loop once per interval.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace kovrender {

class FPSLogger {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  FPSLogger(const std::string& name, double intervalSeconds, Clock clock = std::chrono::steady_clock::now);

  // Counts a frame; logs and restarts once the interval has passed. True when it logged.
  bool Inc();
  double LastFps() const { return lastFps_; }

  int32_t count = 0;
  double interval;
  std::string name;
  std::chrono::steady_clock::time_point start;

 private:
  Clock clock_;
  double lastFps_ = 0.0;
};

}  // namespace kovrender
