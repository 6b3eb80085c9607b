/*
 * Runs queued tasks on threads that sleep on wake_ until there is work or the pool stops. enqueue
 * starts them through StartWorkers, and the destructor sets the stop flag, wakes them all and
 * joins them. start_mutex_ guards the thread list, queue_mutex_ the queue and the stop flag.
 */
#include "thread_pool.h"

#include <pthread.h>

namespace teko {

ThreadPool::ThreadPool(int64_t thread_count, std::string name) : thread_count_(thread_count), name_(std::move(name)) {}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  std::lock_guard<std::mutex> lock(start_mutex_);
  for (std::thread& t : workers_) t.join();
}

void ThreadPool::StartWorkers() {
  std::lock_guard<std::mutex> lock(start_mutex_);
  if (started_) return;
  started_ = true;
  for (int64_t i = 0; i < thread_count_; ++i) workers_.emplace_back([this] { WorkerLoop(); });
}

size_t ThreadPool::StartedThreads() {
  std::lock_guard<std::mutex> lock(start_mutex_);
  return workers_.size();
}

bool ThreadPool::Stopped() {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  return stop_;
}

void ThreadPool::WorkerLoop() {
  // Thread names hold at most 15 characters.
  const std::string name = (name_.empty() ? std::string("teko") : name_).substr(0, 15);
  pthread_setname_np(pthread_self(), name.c_str());
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(queue_mutex_);
      wake_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
      // The queue can be empty here only when stopping, so workers leave after it has drained.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs outside the lock so that other workers can take tasks meanwhile.
    task();
  }
}

}  // namespace teko
