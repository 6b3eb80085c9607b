// Base of every export filter: its own serial worker, a sticky error, a cancel
// flag and the check that output media times keep rising. Unit is InputUnit
// before the renderer and OutputUnit after it.
#pragma once

#include <atomic>
#include <functional>
#include <iomanip>
#include <memory>
#include <mutex>
#include <string>

#include "DispatchQueue.h"
#include "compare.h"
#include "llog.h"
#include "wrex_error.h"

namespace wrex {

template <typename Unit>
class ExportFilter {
 public:
  ExportFilter(bool withQueue, int queueCapacity, const std::string& name) : name_(name) {
    if (withQueue) queue_ = std::make_shared<brenk::DispatchQueue>(queueCapacity, name);
  }
  virtual ~ExportFilter() = default;
  ExportFilter(const ExportFilter&) = delete;
  ExportFilter& operator=(const ExportFilter&) = delete;

  virtual FErrorPtr Start() { return kWrexNoError; }
  virtual FErrorPtr FilterClipStart(int /*clipIndex*/) {
    ResetTimeCheck();
    return kWrexNoError;
  }
  virtual FErrorPtr Filter(const std::shared_ptr<Unit>& unit) = 0;
  virtual FErrorPtr FilterClipEnd(int /*clipIndex*/) {
    WaitAllTasks();
    return kWrexNoError;
  }
  virtual FErrorPtr End() {
    WaitAllTasks();
    return kWrexNoError;
  }
  virtual void RunTask(const std::function<void()>& task) {
    if (!queue_) {
      task();
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    queue_->AddAsyncTask(task);
  }
  virtual void FilterCancel() {
    if (cancel_.load()) {
      LOG(1) << name_ << " cancel twice?";
      return;
    }
    LOG(1) << name_ << " cancel ";
    cancel_.store(true);
  }
  virtual bool IsNotCancelled() { return !cancel_.load(); }
  virtual void WaitAllTasks() {
    if (!queue_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    queue_->WaitForAllFinished();
  }

  // Reports a media time that does not rise; never refuses the unit.
  void CheckTimeError(int clipIndex, double srcTime, double mediaTime) {
    std::lock_guard<std::mutex> lock(timeMutex_);
    if (greate(lastSrcTime_, 0.0) && lessEqual(mediaTime, lastMediaTime_)) {
      LOG(3) << std::fixed << std::setprecision(6) << name_ << " error clipIndex " << clipIndex
             << " media less equal " << mediaTime << " <= " << lastMediaTime_ << " last src time " << srcTime;
    }
    lastSrcTime_ = srcTime;
    lastMediaTime_ = mediaTime;
  }

  // The sticky error; written by workers, read by callers.
  FErrorPtr Error() const {
    std::lock_guard<std::mutex> lock(errorMutex_);
    return error_;
  }
  const std::string& Name() const { return name_; }

 protected:
  // Keeps the first error unless a later one replaces it; never goes back to none.
  void SetError(const FErrorPtr& error) {
    if (error == kWrexNoError) return;
    std::lock_guard<std::mutex> lock(errorMutex_);
    error_ = error;
  }
  void ResetTimeCheck() {
    std::lock_guard<std::mutex> lock(timeMutex_);
    lastSrcTime_ = -1.0;
    lastMediaTime_ = -1.0;
  }

 private:
  mutable std::mutex errorMutex_;
  FErrorPtr error_ = kWrexNoError;

 protected:
  std::shared_ptr<brenk::DispatchQueue> queue_;
  std::string name_;
  std::mutex mutex_;

 private:
  std::mutex timeMutex_;
  double lastSrcTime_ = -1.0;
  double lastMediaTime_ = -1.0;
  std::atomic<bool> cancel_{false};
};

}  // namespace wrex
