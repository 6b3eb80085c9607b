/*
 * Measures event rates on a steady clock, which wall-clock changes don't disturb. The overload by
 * name looks its counter up and updates it under one lock; the pointer overload takes none, so
 * callers sharing a counter must serialise themselves.
 */
#include "codec/fps_logger.h"

#include <map>
#include <memory>

#include "llog.h"

namespace zor {

double FPSLogger::Inc(FPSCounter* counter) {
  ++counter->count;
  auto now = std::chrono::steady_clock::now();
  double elapsed = std::chrono::duration<double>(now - counter->start).count();
  if (elapsed < counter->intervalSeconds) return -1.0;
  // Divides by the time really elapsed: 45 events in 1.5 s give 30.
  double rate = double(counter->count) / elapsed;
  LOG(1) << "FPSCounter:" << counter->name << " fps:" << rate;
  counter->count = 0;
  counter->start = now;
  return rate;
}

double FPSLogger::Inc(const std::string& name, double intervalSeconds) {
  static std::mutex mutex;
  static auto* counters = new std::map<std::string, std::unique_ptr<FPSCounter>>();
  std::lock_guard<std::mutex> lock(mutex);
  auto& slot = (*counters)[name];
  if (!slot) {
    slot = std::make_unique<FPSCounter>();
    slot->name = name;
    // Set on first use only; a later call with another interval for this name changes nothing.
    slot->intervalSeconds = intervalSeconds;
  }
  return Inc(slot.get());
}

}  // namespace zor
