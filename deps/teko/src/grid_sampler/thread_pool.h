// A small worker pool: threads are started by the first task, tasks run first in, first
// out, and the destructor lets the queued tasks finish before it joins the threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

namespace teko {

class ThreadPool {
 public:
  // Threads are named after name ("teko" when empty).
  ThreadPool(int64_t thread_count, std::string name);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues f(args...) (arguments copied now); the future holds its result or exception.
  // Throws std::runtime_error "enqueue on stopped ThreadPool" once the pool is stopping.
  template <class F, class... Args>
  std::future<std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>> enqueue(F&& f, Args&&... args);

  // Threads started so far.
  size_t StartedThreads();
  bool Stopped();

 private:
  void StartWorkers();
  void WorkerLoop();

  int64_t thread_count_ = 0;
  std::string name_;
  std::vector<std::thread> workers_;
  bool started_ = false;
  std::mutex start_mutex_;
  std::deque<std::function<void()>> tasks_;
  std::mutex queue_mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
};

template <class F, class... Args>
std::future<std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>> ThreadPool::enqueue(F&& f, Args&&... args) {
  using Result = std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>;
  // Checked before the start mutex too: the destructor holds it while it joins, so a task
  // queueing during the join would wait for ever.
  if (Stopped()) throw std::runtime_error("enqueue on stopped ThreadPool");
  StartWorkers();
  auto task = std::make_shared<std::packaged_task<Result()>>(
      [fn = std::decay_t<F>(std::forward<F>(f)), bound = std::make_tuple(std::decay_t<Args>(std::forward<Args>(args))...)]() mutable {
        return std::apply(fn, bound);
      });
  std::future<Result> result = task->get_future();
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (stop_) throw std::runtime_error("enqueue on stopped ThreadPool");
    tasks_.emplace_back([task] { (*task)(); });
  }
  wake_.notify_one();
  return result;
}

}  // namespace teko
