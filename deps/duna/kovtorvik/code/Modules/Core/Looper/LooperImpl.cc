#include "Core/Looper/LooperImpl.h"

#include <exception>
#include <mutex>

#include "Core/Assertion.h"
#include "Core/Looper/Handler.h"
#include "Core/Looper/Message.h"

namespace Torvik {
namespace {

void fatalEvSyserr(const char* msg) noexcept { Log::Info("fatal_ev_syserr: %s\n", msg); }

// No exception may unwind through libev's C frames.
template <class F>
void noThrow(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    Log::AssertMsg("no exception escapes a message dispatch", e.what(), __FILE__, __LINE__, __PRETTY_FUNCTION__);
    ::abort();
  } catch (...) {
    Log::AssertMsg("no exception escapes a message dispatch", nullptr, __FILE__, __LINE__, __PRETTY_FUNCTION__);
    ::abort();
  }
}

}  // namespace

LooperImpl::LooperImpl() {
  this->mTimers.max_load_factor(1.0f);
  static std::once_flag syserrOnce;
  std::call_once(syserrOnce, [] { ev_set_syserr_cb(fatalEvSyserr); });
  this->loop = ev_loop_new(EVBACKEND_SELECT);
  if (this->loop) {
    ev_async_init(&this->asyncWatcher, performAsync);
    this->asyncWatcher.data = this;
    ev_async_start(this->loop, &this->asyncWatcher);
  }
}

LooperImpl::~LooperImpl() {
  torvik_assert(!mRunning);
  if (this->loop) {
    ev_async_stop(this->loop, &this->asyncWatcher);
    for (auto& item : this->mTimers) ev_timer_stop(this->loop, item.second.first.get());
  }
  this->mTimers.clear();
  if (this->loop) ev_loop_destroy(this->loop);
  this->loop = nullptr;
  std::lock_guard<std::mutex> lock(this->mutex);
  this->queue.clear();
}

int32_t LooperImpl::numPending() const {
  std::lock_guard<std::mutex> lock(this->mutex);
  return static_cast<int32_t>(this->queue.size());
}

void LooperImpl::sendMessageWithDelayMs(const std::shared_ptr<Message>& msg, int64_t ms) {
  torvik_assert(ms >= 0);
  {
    std::lock_guard<std::mutex> lock(this->mutex);
    this->queue.push_back(Pending{ms != 0, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms), msg});
  }
  if (this->loop) ev_async_send(this->loop, &this->asyncWatcher);
}

void LooperImpl::dispatchMessage(const std::shared_ptr<Message>& msg) {
  std::shared_ptr<Handler> handler = msg->GetHandler();
  if (handler) {
    handler->HandleMessage(msg);
  } else {
    Log::Info("dispatching message %u, found handler doesn't exit now\n", msg->What());
  }
}

void LooperImpl::performAsync(struct ev_loop*, ev_async* w, int) {
  auto* self = static_cast<LooperImpl*>(w->data);
  noThrow([self] { self->onAsync(); });
}

void LooperImpl::performTimer(struct ev_loop*, ev_timer* w, int) {
  auto* self = static_cast<LooperImpl*>(w->data);
  noThrow([self, w] { self->onTimer(w); });
}

void LooperImpl::onAsync() {
  while (!this->quit) {
    Pending record;
    {
      std::lock_guard<std::mutex> lock(this->mutex);
      if (this->queue.empty()) return;
      record = std::move(this->queue.front());
      this->queue.pop_front();
    }
    if (record.delayed) {
      std::unique_ptr<ev_timer, TimerDeleter> timer(new ev_timer);
      ev_timer* raw = timer.get();
      double after =
          std::chrono::duration<double>(record.due - std::chrono::steady_clock::now()).count();
      if (after < 0) after = 0;
      ev_timer_init(raw, performTimer, after, 0.);
      raw->data = this;
      this->mTimers.emplace(raw, std::make_pair(std::move(timer), record.msg));
      ev_now_update(this->loop);
      ev_timer_start(this->loop, raw);
    } else {
      this->dispatchMessage(record.msg);
    }
  }
}

void LooperImpl::onTimer(ev_timer* w) {
  if (this->quit) return;
  auto itr = this->mTimers.find(w);
  torvik_assert(itr != mTimers.end());
  std::shared_ptr<Message> msg = itr->second.second;
  this->dispatchMessage(msg);
  // The dispatch may have started timers of its own; find this one again.
  itr = this->mTimers.find(w);
  if (itr != this->mTimers.end()) {
    ev_timer_stop(this->loop, w);
    this->mTimers.erase(itr);
  }
}

}  // namespace Torvik
