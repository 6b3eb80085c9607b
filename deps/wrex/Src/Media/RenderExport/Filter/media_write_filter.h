// Last stage of the chain: hands finished frames and audio blocks to the frame
// writer, every writer call on the filter's worker in submission order.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "export_filter.h"
#include "media_frame_writer.h"
#include "render_output_base.h"

namespace wrex {

class MediaWriteFilter : public ExportFilter<OutputUnit> {
 public:
  MediaWriteFilter(const std::shared_ptr<MediaFrameWriter>& writer, int queueCapacity);
  ~MediaWriteFilter() override;

  FErrorPtr Start() override;
  FErrorPtr FilterClipStart(int clipIndex) override;
  // Video and audio units, from the chain and straight from the engine.
  FErrorPtr Filter(const std::shared_ptr<OutputUnit>& unit) override;
  FErrorPtr FilterClipEnd(int clipIndex) override;
  FErrorPtr End() override;
  void FilterCancel() override;

  double VideoMs() const { return writer_->VideoMs(); }
  double AudioMs() const { return writer_->AudioMs(); }
  int64_t GetWriteFrameCnt() const { return writer_->GetWriteFrameCnt(); }
  // Sees every video frame before the writer takes it; set before Start.
  void SetVideoFrameObserver(std::function<void(const AVFrame&)> observer) { videoObserver_ = std::move(observer); }
  // What the writer's start failed with (its encoder refused the picture, say); none before it ran.
  FErrorPtr StartError();

 private:
  // Appends queue behind the start task, whichever thread comes first.
  void WaitStartQueued();

  std::shared_ptr<MediaFrameWriter> writer_;
  std::function<void(const AVFrame&)> videoObserver_;
  std::mutex startMutex_;
  std::condition_variable startCond_;
  bool startQueued_ = false;
  FErrorPtr startError_;
};

}  // namespace wrex
