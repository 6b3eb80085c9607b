// A one-shot GPU fence that one thread signals after submitting its draws
// and another waits on until the GPU has finished them.
#pragma once

#include <condition_variable>
#include <mutex>

#include "Gfx/Gfx.h"

namespace kovrender {

class GPUSyncEvent {
 public:
  // A set pass flag lets the next wait succeed at once, without a fence.
  explicit GPUSyncEvent(bool pass = false) : pass_(pass) {}
  GPUSyncEvent(const GPUSyncEvent&) = delete;
  GPUSyncEvent& operator=(const GPUSyncEvent&) = delete;

  // On the thread whose context issued the draws.
  void Singal(Torvik::Gfx* gfx);
  // Waits for a Singal, then for the GPU; negative ms: no limit.
  bool Wait(int timeoutMs);
  // Waits only for a fence already submitted; negative ms: 60 seconds.
  bool WaitSubmitedDraw(int timeoutMs);

 private:
  bool cpuWait(int64_t timeoutNs);

  std::mutex mutex_;
  std::condition_variable cond_;
  Torvik::FenceSync fence_;
  bool pass_;
};

}  // namespace kovrender
