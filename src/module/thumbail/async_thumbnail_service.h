// The thumbnail service thread and its task list. There is no offscreen
// renderer in this build: each task is taken and logged "renderer not
// available", and no cover is announced.
#pragma once

#include <QString>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "module/thumbail/thumbnail_task.h"

namespace repair {

class AsyncThumbnailService : public QThread {
  Q_OBJECT

 public:
  static AsyncThumbnailService* GetInstance();

  // Sets the running flag before the thread runs, so an early Stop is not lost.
  void start(Priority priority = InheritPriority);
  void AddTask(const std::shared_ptr<ThumbnailTask>& task);
  // Clears the running flag, wakes the thread and waits until it has ended.
  void Stop();
  size_t PendingCount() const;

 signals:
  void coverReady(const QString& file_path, const QString& thumbnail_id);

 protected:
  void run() override;

 private:
  AsyncThumbnailService() = default;
  void Render(const ThumbnailTask& task);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<ThumbnailTask>> tasks_;
  bool running_ = false;
};

}  // namespace repair
