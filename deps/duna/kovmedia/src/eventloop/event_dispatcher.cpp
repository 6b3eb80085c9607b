/*
 * Runs a libevent loop on its own thread and calls event handlers there. Register queues an event
 * under mutex_ and wakes the loop; OnLoopEvent drains the queue, dispatching undelayed events at
 * once and turning the rest into one-shot timers that OnTimerEvent dispatches later. Stop clears
 * running_ and breaks the loop, and Release joins the thread before it frees the timers, the wake
 * event and the base. The mutex is not held while a handler runs, so handlers can register further
 * events or stop the loop.
 */
#include "event_dispatcher.h"

#include <event2/thread.h>

#include <chrono>
#include <exception>

namespace zor {

EventDispatcher::EventDispatcher() {
  static std::once_flag threadsOn;
  // A base gets its lock when it is created, so libevent's threading support has to be on before
  // Run makes one; other threads activate events on it.
  std::call_once(threadsOn, [] {
    int result = evthread_use_pthreads();
    LOG(0) << "libevent use phreads:" << result;
  });
}

EventDispatcher::~EventDispatcher() {
  // Owners release first; this only covers one that forgot.
  if (thread_.joinable() || event_base_) {
    CHECK(!OnLoopThread()) << "[" << name_ << "] dispatcher destroyed on its own loop thread";
    Stop();
    Release();
  }
}

void EventDispatcher::Run() {
  if (event_base_) return;  // not restarted
  struct event_config* config = event_config_new();
  if (config) {
    event_config_set_flag(config, EVENT_BASE_FLAG_PRECISE_TIMER);
    event_base_ = event_base_new_with_config(config);
    event_config_free(config);
  }
  CHECK(event_base_ != nullptr) << "event base new failure";
  loop_event_ = event_new(event_base_, -1, EV_READ | EV_PERSIST, &EventDispatcher::OnLoopEvent, this);
  CHECK(loop_event_ != nullptr) << "event base new failure";
  event_add(loop_event_, nullptr);
  // Set before the thread starts, so events registered ahead of the loop's first turn are queued,
  // not dropped.
  running_ = true;
  thread_ = std::thread([this] {
    // Keeps looping while nothing is pending; only a loop break ends it.
    event_base_loop(event_base_, EVLOOP_NO_EXIT_ON_EMPTY);
    LOG(0) << "[" << name_ << "]" << " thread exit ...";
  });
}

void EventDispatcher::Register(const std::shared_ptr<Event>& event) {
  // Release frees loop_event_ under this same lock after running_ has turned false, so a caller
  // that sees true here activates a live event.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!running_) {
    LOG(3) << "try to regsiter when not runnig:" << name_ << " what:" << event->Type();
    return;
  }
  pending_.push_back(event);
  event_active(loop_event_, EV_READ, 0);
}

void EventDispatcher::Stop() {
  bool wasRunning = true;
  if (!running_.compare_exchange_strong(wasRunning, false)) return;
  if (OnLoopThread()) {
    int result = event_base_loopbreak(event_base_);
    LOG(0) << "[" << name_ << "]" << " event break event:" << result;
    return;
  }
  struct timeval now = {0, 0};
  // event_base_loop clears an earlier break request on entry, so a direct break from another
  // thread could be lost if the loop has not started yet. A queued callback waits for the loop
  // instead.
  event_base_once(event_base_, -1, EV_TIMEOUT, &EventDispatcher::OnQuitEvent, this, &now);
}

void EventDispatcher::Release() {
  if (OnLoopThread()) {
    LOG(3) << "[" << name_ << "] release called on the loop thread";
    return;
  }
  Stop();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.clear();
  // Contexts still in the map belong to timers that never fired; with the thread joined, no
  // callback can touch them.
  for (auto& entry : timer_events_) {
    event_free(entry.second);
    delete entry.first;
  }
  timer_events_.clear();
  if (loop_event_) event_free(loop_event_);
  loop_event_ = nullptr;
  if (event_base_) event_base_free(event_base_);
  event_base_ = nullptr;
  LOG(0) << "[" << name_ << "]" << " dispatcher release";
}

void EventDispatcher::DispatchEvent(const std::shared_ptr<Event>& event) {
  std::shared_ptr<EventHandler> handler = event->Handler();
  if (!handler) {
    LOG(0) << "invalid handler session ";
    return;
  }
  // Nothing may unwind through libevent's C frames.
  try {
    handler->HandleEvent(event);
  } catch (const std::exception& e) {
    StreamCString(LOG(3) << "[" << name_ << "] handler threw on event " << event->Type() << ": ", e.what());
  } catch (...) {
    LOG(3) << "[" << name_ << "] handler threw on event " << event->Type() << ": unknown exception";
  }
}

void EventDispatcher::OnLoopEvent(evutil_socket_t /*fd*/, short /*flags*/, void* arg) {
  auto* self = static_cast<EventDispatcher*>(arg);
  // Several activations can merge into one callback, so it drains the whole queue. Rechecking
  // running_ for each event lets a handler's Stop leave the rest undelivered.
  while (self->running_) {
    std::unique_lock<std::mutex> lock(self->mutex_);
    if (self->pending_.empty()) return;
    std::shared_ptr<Event> event = std::move(self->pending_.front());
    self->pending_.pop_front();
    if (event->Delay() <= 0) {
      lock.unlock();
      self->DispatchEvent(event);
      continue;
    }
    // Time spent in the queue counts toward the delay: an event posted with 200 ms and picked up
    // 30 ms later gets a 170 ms timer.
    auto remaining =
        std::chrono::duration_cast<std::chrono::microseconds>(event->DueTime() - std::chrono::steady_clock::now())
            .count();
    if (remaining < 0) remaining = 0;
    auto* context = new TimerContext{self, std::move(event)};
    struct event* timer = evtimer_new(self->event_base_, &EventDispatcher::OnTimerEvent, context);
    CHECK(timer != nullptr) << "timer event new failure";
    struct timeval tv = {time_t(remaining / 1000000), suseconds_t(remaining % 1000000)};
    // The loop adds the timeout to the time it woke at, before the remaining time was read:
    // without a fresh time the event would come that much early.
    event_base_update_cache_time(self->event_base_);
    evtimer_add(timer, &tv);
    self->timer_events_[context] = timer;
  }
}

void EventDispatcher::OnTimerEvent(evutil_socket_t /*fd*/, short /*flags*/, void* arg) {
  auto* context = static_cast<TimerContext*>(arg);
  EventDispatcher* dispatcher = context->dispatcher;
  std::shared_ptr<Event> event;
  {
    std::lock_guard<std::mutex> lock(dispatcher->mutex_);
    auto itr = dispatcher->timer_events_.find(context);
    CHECK(itr != dispatcher->timer_events_.end());
    event_free(itr->second);
    // The event moves out first because deleting the context would drop what may be its last
    // reference.
    event = std::move(context->event);
    delete context;
    dispatcher->timer_events_.erase(itr);
  }
  dispatcher->DispatchEvent(event);
}

void EventDispatcher::OnQuitEvent(evutil_socket_t /*fd*/, short /*flags*/, void* arg) {
  auto* self = static_cast<EventDispatcher*>(arg);
  int result = event_base_loopbreak(self->event_base_);
  LOG(0) << "[" << self->name_ << "]" << "event_base_loopbreak: " << result;
}

}  // namespace zor
