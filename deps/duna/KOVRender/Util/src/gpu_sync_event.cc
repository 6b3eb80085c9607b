/*
 * Combines a GPU fence with a condition variable: a waiter first sleeps until a fence is
 * submitted, then blocks on the fence itself. The mutex guards the fence and the pass flag, and
 * stays held during the fence wait, so a new Singal blocks until that wait ends.
 */
#include "gpu_sync_event.h"

#include <chrono>

#include "llog.h"

namespace kovrender {

namespace {

constexpr int64_t kMaxWaitNs = 60LL * 1000 * 1000 * 1000;

int64_t NsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  return left.count() > 0 ? std::chrono::duration_cast<std::chrono::nanoseconds>(left).count() : 0;
}

}  // namespace

void GPUSyncEvent::Singal(Torvik::Gfx* gfx) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pass_ = false;
    fence_.Singal(gfx);
  }
  cond_.notify_all();
}

bool GPUSyncEvent::cpuWait(int64_t timeoutNs) {
  const Torvik::SyncWaitState::Code state = fence_.CpuWait(timeoutNs);
  if (state == Torvik::SyncWaitState::WaitFailed) {
    LOG(3) << "wait sync failed";
    return false;
  }
  if (state == Torvik::SyncWaitState::TimeoutExpired) {
    LOG(0) << "wait sync time out";
    return false;
  }
  pass_ = false;
  return true;
}

bool GPUSyncEvent::Wait(int timeoutMs) {
  // Taken before locking, so one budget covers both stages: with 100 ms, a signal arriving after
  // 30 leaves about 70 for the GPU.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> lock(mutex_);
  auto ready = [this] { return fence_.IsSubmited() || pass_; };
  if (timeoutMs < 0) {
    cond_.wait(lock, ready);
  } else if (timeoutMs > 0) {
    cond_.wait_until(lock, deadline, ready);
  }
  if (!fence_.IsSubmited()) {
    if (pass_) {
      pass_ = false;
      return true;
    }
    LOG(0) << "wait finish false";
    return false;
  }
  if (pass_) {
    pass_ = false;
    return true;
  }
  // Zero only polls the fence. A negative timeout waits for the signal without limit, but for the
  // GPU at most 60 seconds.
  return cpuWait(timeoutMs < 0 ? kMaxWaitNs : (timeoutMs == 0 ? 0 : NsLeft(deadline)));
}

bool GPUSyncEvent::WaitSubmitedDraw(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::lock_guard<std::mutex> lock(mutex_);
  if (fence_.IsSubmited() && !pass_) {
    return cpuWait(timeoutMs < 0 ? kMaxWaitNs : (timeoutMs == 0 ? 0 : NsLeft(deadline)));
  }
  // With no fence submitted, or the pass flag set, there is nothing to wait for and this succeeds.
  pass_ = false;
  return true;
}

}  // namespace kovrender
