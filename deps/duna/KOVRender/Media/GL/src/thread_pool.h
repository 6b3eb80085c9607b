// A small fixed pool of worker threads that runs void tasks in order of
// submission; the workers start with the first task.
#pragma once

#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

namespace kovrender {

class ThreadPool {
 public:
  // An empty name names the workers "teko".
  ThreadPool(int threadCount, const std::string& name);
  // Stops, joins the workers and drops the tasks not yet taken.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Throws std::runtime_error "enqueue on stopped ThreadPool" once stopping.
  std::future<void> enqueue(std::function<void()> task);

 private:
  void workerLoop();

  int threadCount_;
  std::string name_;
  std::vector<std::thread> workers_;
  bool started_ = false;
  std::mutex startMutex_;
  std::queue<std::function<void()>> tasks_;
  std::mutex taskMutex_;
  std::condition_variable taskCond_;
  bool stop_ = false;
};

}  // namespace kovrender
