#include "DispatchQueue2.h"

#include "ThreadName.h"
#include "llog.h"

namespace brenk {

DispatchQueue2::DispatchQueue2(int capacity, const std::string& name) : capacity_(capacity), name_(name) {
  worker_ = std::thread(&DispatchQueue2::Execute, this);
}

DispatchQueue2::~DispatchQueue2() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    work_.notify_all();
  }
  if (worker_.joinable()) worker_.join();
}

void DispatchQueue2::AddAsyncTask(const Task& task) {
  if (!task) {
    LOG(2) << "[" << name_ << "] empty task ignored";
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (capacity_ > 0 && Load() >= capacity_) {
    if (overflowMode_ != 0 && !tasks_.empty()) {
      tasks_.pop_front();
    } else {
      progress_.wait(lock, [&] { return Load() < capacity_; });
    }
  }
  tasks_.push_back(task);
  work_.notify_one();
}

bool DispatchQueue2::SetPriority(int /*priority*/) { return false; }

void DispatchQueue2::Execute() {
  SetCurrentThreadName(name_);
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex_);
    work_.wait(lock, [&] { return !tasks_.empty() || stop_; });
    if (stop_) return;
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    running_ = true;
    lock.unlock();
    task();
    lock.lock();
    running_ = false;
    progress_.notify_all();
    lock.unlock();
    task = nullptr;  // destroyed outside the lock
  }
}

}  // namespace brenk
