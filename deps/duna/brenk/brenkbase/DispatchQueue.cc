#include "DispatchQueue.h"

#include "ThreadName.h"
#include "llog.h"

namespace brenk {

DispatchQueue::DispatchQueue(int capacity, const std::string& name) : capacity_(capacity), name_(name) {
  worker_ = std::thread(&DispatchQueue::Execute, this);
}

DispatchQueue::~DispatchQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    work_.notify_all();
  }
  if (worker_.joinable()) worker_.join();
}

void DispatchQueue::AddAsyncTask(const Task& task) {
  if (!task) {
    LOG(2) << "[" << name_ << "] empty task ignored";
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (capacity_ > 0) {
    progress_.wait(lock, [&] { return int(tasks_.size()) < capacity_; });
  }
  tasks_.push_back(task);
  work_.notify_one();
}

void DispatchQueue::WaitForAllFinished() {
  std::unique_lock<std::mutex> lock(mutex_);
  progress_.wait(lock, [&] { return tasks_.empty(); });
}

bool DispatchQueue::IsFinished() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.empty();
}

void DispatchQueue::Execute() {
  SetCurrentThreadName(name_);
  for (;;) {
    if (stop_) return;
    std::unique_lock<std::mutex> lock(mutex_);
    work_.wait(lock, [&] { return !tasks_.empty() || stop_; });
    if (stop_) return;
    // Elements of a deque keep their address while others are appended.
    Task& task = tasks_.front();
    lock.unlock();
    task();
    lock.lock();
    tasks_.pop_front();
    lock.unlock();
    progress_.notify_all();
  }
}

}  // namespace brenk
