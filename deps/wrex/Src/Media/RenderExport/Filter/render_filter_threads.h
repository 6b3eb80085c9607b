// The two helpers the render stages of the chain share: a dispatch queue whose
// posts and waits are serialised by one mutex, and the output thread that hands
// rendered units on in the order they were pushed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "DispatchQueue.h"
#include "render_output_base.h"

namespace wrex {

class GuardedQueue {
 public:
  GuardedQueue(int capacity, const std::string& name) : queue_(capacity, name) {}
  // Blocks while the queue holds its capacity of waiting tasks.
  void Post(const std::function<void()>& task) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.AddAsyncTask(task);
  }
  void Wait() {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.WaitForAllFinished();
  }

 private:
  std::mutex mutex_;
  brenk::DispatchQueue queue_;
};

class UnitOutputThread {
 public:
  // False from the handler ends the thread; the units still queued stay.
  using Handler = std::function<bool(const std::shared_ptr<OutputUnit>&)>;

  explicit UnitOutputThread(const Handler& handler) : handler_(handler), thread_([this] { Run(); }) {}
  ~UnitOutputThread() { StopAndJoin(); }
  UnitOutputThread(const UnitOutputThread&) = delete;
  UnitOutputThread& operator=(const UnitOutputThread&) = delete;

  void Push(const std::shared_ptr<OutputUnit>& unit) {
    std::lock_guard<std::mutex> lock(mutex_);
    units_.push_back(unit);
    condition_.notify_all();
  }
  // Everything pushed before is handed on first.
  void StopAndJoin() {
    if (!stop_.load()) {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_.store(true);
      condition_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run() {
    while (true) {
      std::shared_ptr<OutputUnit> unit;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        condition_.wait(lock, [this] { return !units_.empty() || stop_.load(); });
        if (units_.empty()) return;
        unit = units_.front();
        units_.pop_front();
      }
      if (!handler_(unit)) return;
    }
  }

  Handler handler_;
  std::list<std::shared_ptr<OutputUnit>> units_;
  std::mutex mutex_;
  std::condition_variable condition_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace wrex
