// Pre-render filter of clips with a repeat interval N: rebuilds the media times
// on the export's frame grid and sends one extra copy after every N units.
#pragma once

#include <atomic>
#include <memory>

extern "C" {
#include <libavutil/rational.h>
}

#include "export_filter.h"
#include "render_input_base.h"

namespace wrex {

class OriginalRepeatFrameFilter : public ExportFilter<InputUnit> {
 public:
  OriginalRepeatFrameFilter(double fps, int queueCapacity);
  ~OriginalRepeatFrameFilter() override;

  void SetNextFiler(const std::shared_ptr<ExportFilter<InputUnit>>& next) { nextFilter_ = next; }
  // n > 0 repeats one frame every n frames; -1 switches repeating off.
  void SetRepeatFrameInterval(int interval) { frameInterval_.store(interval); }
  // Engine thread: the clip-relative time of the next head repeat.
  double GetRebuildRepeatHead();
  double GetRebuildMediaTime();
  double GetRebuildMediaTimeRepeatForInsertFrame(int frameInsertCnt, double limitMs, int& count);
  void ResetRepeatCnt(int clipIndex);
  // Grid time of frame index i (ms).
  double T(int64_t index) const;
  double FrameDurationMs() const { return frameDurationMs_; }

  FErrorPtr Start() override;
  FErrorPtr FilterClipStart(int clipIndex) override;
  FErrorPtr Filter(const std::shared_ptr<InputUnit>& unit) override;
  FErrorPtr FilterClipEnd(int clipIndex) override;
  FErrorPtr End() override;
  void FilterCancel() override;

 private:
  void UnitTask(const std::shared_ptr<InputUnit>& unit);
  void PassOn(const std::shared_ptr<InputUnit>& unit) { SetError(nextFilter_->Filter(unit)); }

  std::shared_ptr<ExportFilter<InputUnit>> nextFilter_;
  int frameCnt_ = 0;
  std::atomic<int> repeatHeadCnt_{0};
  std::atomic<int> renderFrameCnt_{0};
  std::atomic<int> frameInterval_{-1};
  AVRational timeBase_{1, 30};
  double frameDurationMs_ = 0.0;
  double lastFrameMediaMs_ = -1.0;
  int lastFrameInsertCnt_ = -1;
  int oneTimescaleFrameInsertCnt_ = 0;
};

}  // namespace wrex
