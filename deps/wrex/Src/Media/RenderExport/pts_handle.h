// Per source video frame, what a clip's speed segments ask of the export chain:
// pass it on, synthesise frames after it (slow), repeat or freeze it, drop it
// (fast) or blend it with its neighbours into one motion-blurred output frame.
// The decision is written into the unit as flags and insert / blur records.
#pragma once

#include <memory>

#include "frame_scale_manager.h"
#include "render_exporter_source.h"
#include "render_input_base.h"

namespace wrex {

class PtsHandle {
 public:
  struct PtsResult {
    bool value = false;  // always false
  };

  PtsHandle(double outVideoFps, bool unused);

  void SetFrameScaleManager(const std::shared_ptr<FrameScaleManager>& manager);
  void SetRetainFirst(bool retainFirst) { retainFirst_ = retainFirst; }
  void SetClipHasDenoise(int clipIndex, bool hasDenoise);
  void SetClip(const std::shared_ptr<ExporterClip2>& clip);
  std::shared_ptr<PtsResult> Handle(const std::shared_ptr<InputUnit>& inputUnit);

 private:
  bool HandleFast(const std::shared_ptr<InputUnit>& unit, const ExporterFileClip2& clip,
                  const ExporterTimeScale2& segment, bool newRange, int discardCount, double src);
  void HandleNormal(const std::shared_ptr<InputUnit>& unit, const ExporterTimeScale2& segment, double scale);
  // The record that closes the open blur group; 8 frames when its length is unknown.
  std::shared_ptr<MotionBlur> CloseOpenGroup(const char* noTotal, const char* clampLine);
  void SetPreFrameInsert(const std::shared_ptr<InputUnit>& unit, bool value);

  int discardFrame_ = 0;
  bool frameInsertPending_ = false;
  double nextMotionBlurRatio_ = -1.0;
  int nextMotionBlurDiscardTotal_ = -1;
  bool clipRetainFirst_ = false;
  int lastDiscardTotal_ = -1;
  int clipTimeRangeId_ = -1;
  std::shared_ptr<ExporterClip2> clip_;
  bool retainFirst_ = false;
  std::shared_ptr<FrameScaleManager> frameScaleManager_;
  bool clipHasDenoise_ = false;
};

}  // namespace wrex
