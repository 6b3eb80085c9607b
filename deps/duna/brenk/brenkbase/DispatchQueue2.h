// Serial task queue with one named worker thread, like DispatchQueue, that
// can discard its oldest waiting task instead of blocking when full.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace brenk {

class DispatchQueue2 {
 public:
  using Task = std::function<void()>;

  DispatchQueue2(int capacity, const std::string& name);
  ~DispatchQueue2();

  void AddAsyncTask(const Task& task);
  // Thread priorities are not applied; always false.
  bool SetPriority(int priority);

  // 0: a full queue makes AddAsyncTask wait; otherwise the oldest waiting
  // task is dropped. Set before tasks are added.
  int overflowMode_ = 0;

  DispatchQueue2(const DispatchQueue2&) = delete;
  DispatchQueue2& operator=(const DispatchQueue2&) = delete;

 private:
  friend class DispatchQueueTestPeer;
  void Execute();
  int Load() const { return (running_ ? 1 : 0) + int(tasks_.size()); }

  int capacity_;
  std::string name_;
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable progress_;
  std::condition_variable work_;
  std::deque<Task> tasks_;
  std::thread worker_;
  bool running_ = false;
};

}  // namespace brenk
