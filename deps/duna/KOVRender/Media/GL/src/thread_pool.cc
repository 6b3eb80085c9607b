/*
 * Runs queued tasks on threads created by the first enqueue. One mutex guards thread start, the
 * other the queue and the stop flag.
 */
#include "thread_pool.h"

#include <stdexcept>

#include "ThreadName.h"

namespace kovrender {

ThreadPool::ThreadPool(int threadCount, const std::string& name) : threadCount_(threadCount), name_(name) {}

ThreadPool::~ThreadPool() {
  {
    // Setting the flag under the queue's mutex keeps a worker from missing the wake-up between its
    // test and its wait.
    std::lock_guard<std::mutex> lock(taskMutex_);
    stop_ = true;
  }
  taskCond_.notify_all();
  {
    std::lock_guard<std::mutex> lock(startMutex_);
    for (std::thread& worker : workers_) {
      if (worker.joinable()) worker.join();
    }
    workers_.clear();
  }
  std::lock_guard<std::mutex> lock(taskMutex_);
  while (!tasks_.empty()) tasks_.pop();
}

std::future<void> ThreadPool::enqueue(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(startMutex_);
    if (!started_) {
      started_ = true;
      for (int i = 0; i < threadCount_; ++i) workers_.emplace_back([this] { workerLoop(); });
    }
  }
  // The packaged task is move-only while std::function needs a copyable callable, hence the shared
  // pointer. It also carries a task's exception into the future instead of ending the worker.
  auto packaged = std::make_shared<std::packaged_task<void()>>(std::move(task));
  std::future<void> done = packaged->get_future();
  {
    std::lock_guard<std::mutex> lock(taskMutex_);
    if (stop_) throw std::runtime_error("enqueue on stopped ThreadPool");
    tasks_.push([packaged] { (*packaged)(); });
  }
  taskCond_.notify_one();
  return done;
}

void ThreadPool::workerLoop() {
  brenk::SetCurrentThreadName(name_.empty() ? "teko" : name_);
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(taskMutex_);
      taskCond_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
      // The queue is drained before a worker leaves, even while stopping.
      if (tasks_.empty()) return;  // stopping with nothing left
      task = std::move(tasks_.front());
      tasks_.pop();
    }
    task();
  }
}

}  // namespace kovrender
