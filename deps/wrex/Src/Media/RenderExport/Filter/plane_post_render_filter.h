// The flat post render stage: every rendered unit is drawn once more by the
// plane post render on a render queue of its own (its GL thread) into a frame
// of the output size and pixel format, and handed on in arrival order by an
// output thread, carrying the metadata of the unit it came from.
#pragma once

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>

#include "asset/media_sample.h"
#include "export_filter.h"
#include "plane_post_render.h"
#include "render_filter_threads.h"
#include "render_output_base.h"
#include "time_manager.h"

namespace wrex {

class PlanePostRenderFilter : public ExportFilter<OutputUnit>, public VideoRenderCallbackManager {
 public:
  struct PlanePostRenderFilterInfo {
    int32_t frameInsertCnt = -1;
    bool preFrameInsert = false;
    std::shared_ptr<InsertInfo> insertInfo;
    std::shared_ptr<zor::MediaSampleMeta> meta;
  };

  PlanePostRenderFilter(const std::shared_ptr<frender::PlanePostRender>& render, int queueCapacity);
  // Without End: the renderer is released on its render thread and both threads are joined.
  ~PlanePostRenderFilter() override;

  void SetNextFiler(const std::shared_ptr<ExportFilter<OutputUnit>>& next) { nextFilter_ = next; }

  FErrorPtr Start() override;
  FErrorPtr FilterClipStart(int clipIndex) override;
  FErrorPtr Filter(const std::shared_ptr<OutputUnit>& unit) override;
  FErrorPtr FilterClipEnd(int clipIndex) override;
  FErrorPtr End() override;
  void FilterCancel() override;

  FErrorPtr NextFilterInternal(const std::shared_ptr<OutputUnit>& unit);

 private:
  // The output thread's step; false ends the thread.
  bool PassOn(const std::shared_ptr<OutputUnit>& unit);
  void UnitTask(const std::shared_ptr<OutputUnit>& unit);
  // Keeps the error and wakes every wait that ends on it.
  void Fail(const FErrorPtr& error);

  std::shared_ptr<frender::PlanePostRender> render_;
  std::shared_ptr<ExportFilter<OutputUnit>> nextFilter_;
  std::list<std::shared_ptr<PlanePostRenderFilterInfo>> renderInfoList_;
  std::mutex infoMutex_;
  std::condition_variable renderInfoSpaceCondition_;
  std::condition_variable renderClipEndCondition_;
  // Capacity 2: runs every call into the renderer, so its worker is the renderer's GL thread.
  std::unique_ptr<GuardedQueue> renderQueue_;
  std::unique_ptr<UnitOutputThread> nextFilterThread_;
  std::atomic<bool> renderEnded_{false};
  std::atomic<bool> renderClipStart_{false};
};

}  // namespace wrex
