// Serial task queue with one named worker thread. A positive capacity bounds
// the tasks waiting or running together; adding blocks while it is reached.
// Destruction lets the running task end and drops the waiting ones.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace brenk {

class DispatchQueue {
 public:
  using Task = std::function<void()>;

  DispatchQueue(int capacity, const std::string& name);
  ~DispatchQueue();

  void AddAsyncTask(const Task& task);
  // Blocks until no task is queued or running.
  void WaitForAllFinished();
  bool IsFinished() const;

  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

 private:
  friend class DispatchQueueTestPeer;
  void Execute();

  int capacity_;
  std::string name_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::condition_variable progress_;
  std::condition_variable work_;
  // The running task stays at the head until it returns.
  std::deque<Task> tasks_;
  std::thread worker_;
};

}  // namespace brenk
