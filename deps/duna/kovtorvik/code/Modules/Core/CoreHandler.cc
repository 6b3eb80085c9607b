#include "Core/CoreHandler.h"

#include "Core/Assertion.h"
#include "Core/Looper/Message.h"

namespace Torvik {

CoreHandler::RepeatPlan CoreHandler::PlanRepeat(bool swappy, double intervalMs, TimePoint planned, TimePoint t0,
                                                TimePoint now) {
  if (swappy) return RepeatPlan{now, 0};
  const std::chrono::nanoseconds interval(static_cast<int64_t>(intervalMs * 1000000.0));
  planned += interval;
  auto toMs = [](std::chrono::nanoseconds d) { return static_cast<int64_t>(d.count() / 1000000); };
  int64_t delay = toMs(planned - now);
  if (delay < 0) {
    // Behind schedule: drop the missed beats rather than burst.
    planned = (t0 + interval > now) ? t0 + interval : now;
    delay = toMs(planned - now);
  }
  return RepeatPlan{planned, delay};
}

void CoreHandler::HandleMessage(const std::shared_ptr<Message>& msg) {
  Closure closure;
  torvik_assert(msg->Find<Closure>("closure", &closure));
  torvik_assert_msg(closure, "empty closure");
  if (msg->What() == RunOnce) {
    closure();
    return;
  }
  if (msg->What() != RunRepeat) return;
  double intervalMs = 0;
  torvik_assert(msg->Find<double>("interval", &intervalMs));
  bool swappy = false;
  msg->Find<bool>("swappy_frame", &swappy);
  TimePoint t0 = std::chrono::steady_clock::now();
  TimePoint planned = t0;
  msg->Find<TimePoint>("executeTime", &planned);
  closure();
  RepeatPlan plan = PlanRepeat(swappy, intervalMs, planned, t0, std::chrono::steady_clock::now());
  msg->Set<TimePoint>("executeTime", plan.executeTime);
  msg->PostWithDelayMs(plan.delayMs);
}

}  // namespace Torvik
