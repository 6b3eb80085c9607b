// The core's handler: runs the closure of a message once (code 0) or
// repeatedly at an interval (code 1).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "Core/Looper/Handler.h"

namespace Torvik {

using Closure = std::function<void()>;

class CoreHandler : public Handler {
 public:
  enum What : uint32_t { RunOnce = 0, RunRepeat = 1 };
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit CoreHandler(const std::shared_ptr<Looper>& looper) : Handler(looper) {}
  void HandleMessage(const std::shared_ptr<Message>& msg) override;

  // When a repeating message runs next: its new planned time and the delay
  // to post it with. t0 is the time before the closure ran, now the time after.
  struct RepeatPlan {
    TimePoint executeTime;
    int64_t delayMs;
  };
  static RepeatPlan PlanRepeat(bool swappy, double intervalMs, TimePoint planned, TimePoint t0, TimePoint now);
};

}  // namespace Torvik
