// The thumbnail service: one thread with its own offscreen GL context that
// renders the repair list's covers in arrival order and announces each file.
#pragma once

#include <QString>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "module/thumbail/thumbnail_task.h"

namespace Torvik {
class AppContext;
}
namespace kovrender {
class RenderModel;
class SphereRenderModel;
}  // namespace kovrender

namespace repair {

class OffscreenProcess;

class AsyncThumbnailService : public QThread {
  Q_OBJECT

 public:
  using MetaPtr = std::shared_ptr<BaseMetaData>;

  static AsyncThumbnailService* GetInstance();

  // Sets the running flag before the thread runs, so an early Stop is not lost.
  void start(Priority priority = InheritPriority);
  // Takes the entry's metadata here, on the caller's thread.
  void AddTask(const std::shared_ptr<ThumbnailTask>& task);
  // Clears the running flag, wakes the thread and waits until the current render has ended.
  void Stop();
  size_t PendingCount() const;

  // By the entry's status: the repaired file(s) or the file as added.
  static void GetPreferMeta(const std::shared_ptr<BaseRepairUnit>& unit, MetaPtr& meta, MetaPtr& secondMeta);
  static std::shared_ptr<kovrender::RenderModel> CreateRenderModel(const ThumbnailTask& task);
  static void UpdateThumbSize(ThumbnailTask& task, const std::shared_ptr<kovrender::RenderModel>& model);
  static std::shared_ptr<OffscreenProcess> CreateOffscreenProcess(const ThumbnailTask& task);
  static bool SetUpSphereCameraController(const std::shared_ptr<kovrender::SphereRenderModel>& model,
                                          const MetaPtr& meta, const ThumbnailTask& task);

 signals:
  void coverReady(const QString& file_path, const QString& thumbnail_id);

 protected:
  void run() override;

 private:
  AsyncThumbnailService() = default;
  void Render(ThumbnailTask& task, Torvik::AppContext* context);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<ThumbnailTask>> tasks_;
  bool running_ = false;
};

}  // namespace repair
