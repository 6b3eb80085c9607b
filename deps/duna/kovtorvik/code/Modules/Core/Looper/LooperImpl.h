// The queue, timers and libev loop behind a Looper.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <ev.h>

namespace Torvik {

// Declared here without its header because this class holds messages through shared_ptr and needs
// no complete type.
class Message;

class LooperImpl {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  LooperImpl();
  // Copying is deleted because asyncWatcher lives inside the object and libev keeps a watcher's
  // address while it is active.
  LooperImpl(const LooperImpl&) = delete;
  LooperImpl& operator=(const LooperImpl&) = delete;
  ~LooperImpl();

  void sendMessageWithDelayMs(const std::shared_ptr<Message>& msg, int64_t ms);
  void dispatchMessage(const std::shared_ptr<Message>& msg);

  struct ev_loop* eventLoop() const { return this->loop; }
  // Set by a run step while it runs the loop.
  void setRunning(bool running) { this->mRunning = running; }
  bool running() const { return this->mRunning; }
  void setQuit(bool quit) { this->quit = quit; }
  int32_t numPending() const;
  // Reads the map without taking mutex, so a call must not overlap a change to mTimers.
  int32_t numTimers() const { return static_cast<int32_t>(this->mTimers.size()); }

 private:
  struct Pending {
    bool delayed;
    TimePoint due;
    std::shared_ptr<Message> msg;
  };
  struct TimerDeleter {
    void operator()(ev_timer* t) const { delete t; }
  };

  // Static because libev calls back through plain function pointers, which carry no this.
  static void performAsync(struct ev_loop* loop, ev_async* w, int revents);
  static void performTimer(struct ev_loop* loop, ev_timer* w, int revents);
  void onAsync();
  void onTimer(ev_timer* w);

  std::list<Pending> queue;
  // Keyed by the raw watcher, so the ev_timer* that libev passes to a callback leads to its owner
  // and message. Each watcher is a separate heap object: its address must hold while the timer is
  // active, even when the map rehashes.
  std::unordered_map<ev_timer*, std::pair<std::unique_ptr<ev_timer, TimerDeleter>, std::shared_ptr<Message>>>
      mTimers;
  mutable std::mutex mutex;
  struct ev_loop* loop = nullptr;
  ev_async asyncWatcher;
  bool mRunning = false;
  bool quit = false;
};

}  // namespace Torvik
