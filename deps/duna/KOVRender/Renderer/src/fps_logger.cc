/*
 * Counts calls and, once the time since the window began reaches the interval, turns the count
 * into a rate, logs it and starts the next window at that same clock reading.
 */
#include "fps_logger.h"

#include "llog.h"

namespace kovrender {

FPSLogger::FPSLogger(const std::string& n, double intervalSeconds, Clock clock)
    : interval(intervalSeconds), name(n), clock_(std::move(clock)) {
  start = clock_();
}

bool FPSLogger::Inc() {
  ++count;
  const auto now = clock_();
  // Whole milliseconds, rounded down: 50 frames in 1000.9 ms count as 1000 ms and give 50 fps.
  const int64_t elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count() / 1000000;
  if (double(elapsed) < interval * 1000.0) return false;
  // With an interval of 0 the elapsed time can be 0 too, which would divide by zero.
  lastFps_ = elapsed > 0 ? double(count) * 1000.0 / double(elapsed) : 0.0;
  start = now;
  count = 0;
  LOG(1) << "FPSCounter:" << name << " fps:" << lastFps_;
  return true;
}

}  // namespace kovrender
