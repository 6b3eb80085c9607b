// A thread of its own for the export renderer's GL work, shared by its tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace wrex::frender::test {

// Runs work on one thread of its own, the renderer's GL thread, and waits for it.
class RenderThread {
 public:
  RenderThread() : thread_([this] { loop(); }) {}
  ~RenderThread() {
    Run([this] { stop_ = true; });
    thread_.join();
  }
  void Run(const std::function<void()>& work) {
    std::packaged_task<void()> task(work);
    auto done = task.get_future();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
    if (done.wait_for(std::chrono::seconds(180)) != std::future_status::ready) {
      ADD_FAILURE() << "render thread stuck";
      std::abort();
    }
    done.get();
  }

 private:
  void loop() {
    while (!stop_) {
      std::packaged_task<void()> task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::packaged_task<void()>> tasks_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace wrex::frender::test
