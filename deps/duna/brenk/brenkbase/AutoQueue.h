// Bounded producer queue: one thread calls the producer ahead of the consumer,
// keeping at most `queueSize` items queued. The producer sets its end flag
// with its last item; the thread stops after it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "llog.h"

namespace brenk {

template <typename T>
class AutoQueue {
 public:
  using Producer = std::function<T(bool* end)>;

  AutoQueue(int queueSize, Producer producer) : queueSize_(queueSize), producer_(std::move(producer)) {}

  ~AutoQueue() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.clear();
      quit_ = true;
      cond_.notify_all();
    }
    // An item being produced is finished first.
    if (thread_.joinable()) thread_.join();
    items_.clear();
  }

  AutoQueue(const AutoQueue&) = delete;
  AutoQueue& operator=(const AutoQueue&) = delete;

  // Starts the thread once; later calls do nothing.
  void Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    StartLocked();
  }

  bool IsStarted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
  }

  // The oldest item, waiting until there is one; starts the thread if needed.
  T Next() {
    std::unique_lock<std::mutex> lock(mutex_);
    CHECK(!lastOneConsumed_) << " next after the last item";
    CHECK(!quit_) << " next while the queue is destroyed";
    StartLocked();
    cond_.wait(lock, [&] { return !items_.empty(); });
    T item = std::move(items_.front());
    items_.pop_front();
    cond_.notify_all();
    if (items_.empty() && finished_) lastOneConsumed_ = true;
    return item;
  }

 private:
  void StartLocked() {
    if (started_) return;
    started_ = true;
    thread_ = std::thread(&AutoQueue::Run, this);
  }

  void Run() {
    CHECK(queueSize_ > 0);
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cond_.wait(lock, [&] { return int(items_.size()) < queueSize_ || quit_; });
        if (quit_) return;
      }
      bool end = false;
      T item = producer_(&end);
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = end;
      items_.push_back(std::move(item));
      cond_.notify_all();
      if (finished_) return;
    }
  }

  const int queueSize_;
  const Producer producer_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable cond_;
  std::deque<T> items_;
  bool finished_ = false;
  bool started_ = false;
  bool quit_ = false;
  bool lastOneConsumed_ = false;
};

}  // namespace brenk
