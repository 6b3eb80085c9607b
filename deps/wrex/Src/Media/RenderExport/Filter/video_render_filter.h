// The render stage of the export chain: input units are prepared on the
// filter's worker, rendered on a render queue (the renderer's GL thread) and
// handed on by an output thread in dispatch order, each with the bookkeeping
// of the unit it came from. Transition units take a parallel road of their
// own queue and output thread and go back to the engine.
#pragma once

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>

#include "asset/media_sample.h"
#include "export_filter.h"
#include "render_exporter2_render.h"
#include "render_filter_threads.h"
#include "render_input_base.h"
#include "render_output_base.h"
#include "time_manager.h"

namespace wrex {

class VideoRenderFilter : public ExportFilter<InputUnit>, public VideoRenderCallbackManager {
 public:
  struct RenderFilterInfo {
    int32_t frameInsertCnt = -1;
    bool preFrameInsert = false;
    std::shared_ptr<InsertInfo> insertInfo;
    std::shared_ptr<zor::MediaSampleMeta> meta;
  };
  struct RenderCutFilterInfo {
    std::shared_ptr<zor::MediaSampleMeta> meta;
  };

  VideoRenderFilter(const std::shared_ptr<frender::RenderExporter2Render>& render, int queueCapacity);
  // Without End: the renderer is ended on its render queue and every thread is joined.
  ~VideoRenderFilter() override;

  void SetNextFiler(const std::shared_ptr<ExportFilter<OutputUnit>>& next) { nextFilter_ = next; }

  FErrorPtr Start() override;
  FErrorPtr FilterClipStart(int clipIndex) override;
  FErrorPtr Filter(const std::shared_ptr<InputUnit>& unit) override;
  FErrorPtr FilterClipEnd(int clipIndex) override;
  FErrorPtr End() override;
  void FilterCancel() override;

  FErrorPtr CutsceneStart(int prevClipIndex, int nextClipIndex, double cutStartMs, double cutEndMs);
  FErrorPtr CutsceneEnd(int prevClipIndex, int nextClipIndex);

  FErrorPtr NextFilterInternal(const std::shared_ptr<OutputUnit>& unit);
  void DispatchUnit(const std::shared_ptr<InputUnit>& unit, bool render);

 private:
  // The output threads' step; false ends the thread after its info list is cleared.
  bool PassOn(const std::shared_ptr<OutputUnit>& unit, bool cutscene);
  void DispatchCutsceneUnit(const std::shared_ptr<InputUnit>& unit);
  // Keeps the error and wakes every wait that ends on it.
  void Fail(const FErrorPtr& error);
  void StopOutputThreads();
  // Both lists empty: the clip's frames are all passed on (infoMutex_ held).
  void ClearStartFlagsIfIdle();
  static std::shared_ptr<zor::MediaSampleMeta> InfoMeta(const zor::MediaSampleMeta& meta);

  std::shared_ptr<frender::RenderExporter2Render> render_;
  std::shared_ptr<ExportFilter<OutputUnit>> nextFilter_;
  std::list<std::shared_ptr<RenderFilterInfo>> renderInfoList_;
  std::list<std::shared_ptr<RenderCutFilterInfo>> renderCutInfoList_;
  std::mutex infoMutex_;
  std::condition_variable renderInfoSpaceCondition_;
  std::condition_variable renderCutInfoSpaceCondition_;
  std::condition_variable renderClipEndCondition_;
  // Capacity 2 each: every renderer call but PrepareUnit runs on the render queue
  // (the renderer's GL thread); transition dispatch, start and end on the other.
  std::unique_ptr<GuardedQueue> renderQueue_;
  std::unique_ptr<GuardedQueue> cutsceneQueue_;
  std::unique_ptr<UnitOutputThread> nextFilterThread_;
  std::unique_ptr<UnitOutputThread> nextFilterCutsceneThread_;
  std::atomic<bool> renderEnded_{false};
  std::atomic<bool> renderClipNormalStart_{false};
  std::atomic<bool> renderClipCutStart_{false};
};

}  // namespace wrex
