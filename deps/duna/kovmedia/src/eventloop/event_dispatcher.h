// A libevent loop on a thread of its own that delivers events to their
// handlers, at once or after a delay. Owners call Run, later Stop, then
// Release (never from the loop thread).
#pragma once

#include <event2/event.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "event.h"

namespace zor {

class EventDispatcher {
 public:
  EventDispatcher();
  virtual ~EventDispatcher();

  void Run();
  // Any thread; dropped with a log line unless running.
  void Register(const std::shared_ptr<Event>& event);
  // Any thread, handlers included; the loop ends after the running handler.
  void Stop();
  // Joins the loop thread; pending events and waiting timers are dropped.
  void Release();
  // Hands the event to its handler; exceptions stop here.
  void DispatchEvent(const std::shared_ptr<Event>& event);

  static void OnLoopEvent(evutil_socket_t fd, short flags, void* arg);
  static void OnTimerEvent(evutil_socket_t fd, short flags, void* arg);
  static void OnQuitEvent(evutil_socket_t fd, short flags, void* arg);

  std::string name_;  // for log lines

  EventDispatcher(const EventDispatcher&) = delete;
  EventDispatcher& operator=(const EventDispatcher&) = delete;

 private:
  struct TimerContext {
    EventDispatcher* dispatcher;
    std::shared_ptr<Event> event;
  };

  bool OnLoopThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  std::mutex mutex_;
  std::list<std::shared_ptr<Event>> pending_;
  std::unordered_map<TimerContext*, struct event*> timer_events_;
  struct event_base* event_base_ = nullptr;
  struct event* loop_event_ = nullptr;
  std::thread thread_;
  std::atomic<bool> running_{false};
};

}  // namespace zor
