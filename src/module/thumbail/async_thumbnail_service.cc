#include "module/thumbail/async_thumbnail_service.h"

#include "llog.h"

namespace repair {

AsyncThumbnailService* AsyncThumbnailService::GetInstance() {
  static AsyncThumbnailService* service = new AsyncThumbnailService;  // lives until the process ends
  return service;
}

void AsyncThumbnailService::AddTask(const std::shared_ptr<ThumbnailTask>& task) {
  if (!task) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(task);
  }
  wake_.notify_one();
}

size_t AsyncThumbnailService::PendingCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.size();
}

void AsyncThumbnailService::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
  }
  wake_.notify_all();
  wait();
}

void AsyncThumbnailService::start(Priority priority) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = true;
  }
  QThread::start(priority);
}

void AsyncThumbnailService::run() {
  for (;;) {
    std::shared_ptr<ThumbnailTask> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return !running_ || !tasks_.empty(); });
      if (!running_) return;
      task = tasks_.front();
      tasks_.pop_front();
    }
    Render(*task);
  }
}

void AsyncThumbnailService::Render(const ThumbnailTask& task) {
  LOG(2) << "thumbnail " << task.thumbnail_id.toStdString() << ": renderer not available";
}

}  // namespace repair
