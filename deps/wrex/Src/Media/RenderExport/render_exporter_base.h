// The input of one frame render: the unit's decoded samples, its render
// flags, its motion-blur record and, for a transition unit, the cached frame
// of the previous clip.
#pragma once

#include <memory>
#include <vector>

#include "asset/media_sample.h"
#include "llog.h"
#include "render_input_base.h"
#include "sample_time.h"

namespace wrex {

class RenderInput {
 public:
  using SamplePtr = std::shared_ptr<zor::MediaSample>;

  RenderInput(const std::vector<SamplePtr>& samples, bool frameInsert, bool useFrameInsertSize, int renderNotify,
              const std::shared_ptr<MotionBlur>& motionBlur, const SamplePtr& cutscene)
      : samples_(samples),
        frameInsert_(frameInsert),
        useFrameInsertSize_(useFrameInsertSize),
        renderNotify_(renderNotify),
        motionBlur_(motionBlur),
        cutscenesSamples_(cutscene) {
    CHECK(!samples.empty()) << "render input unit samples_ empty ";
    noFrame_ = samples_.front() == nullptr || samples_.front()->GetFrame() == nullptr;
  }

  bool HasCutscene() const { return cutscenesSamples_ != nullptr; }
  const std::shared_ptr<AVFrame>& GetCutsceneFrame() const {
    CHECK(cutscenesSamples_ != nullptr) << "GetCutsceneFrame but cutscenesSamples_ null";
    return cutscenesSamples_->frame;
  }
  const SamplePtr& GetCutsceneSample() const {
    CHECK(cutscenesSamples_ != nullptr) << "GetCutsceneSample but cutscenesSamples_ null";
    return cutscenesSamples_;
  }
  int GetCutsceneClipIndex() const {
    CHECK(HasCutscene()) << " no cutscene when get cutscene clip index";
    return cutscenesSamples_->meta->cutsceneClipIndex;
  }
  // "isImageSample" of the first sample's metadata; false when absent.
  bool IsImage() const { return MetaFlag(samples_.front(), "isImageSample"); }
  const zor::MediaSampleMeta& Meta() const { return *samples_.front()->meta; }

  std::vector<SamplePtr> samples_;
  bool frameInsert_ = false;         // the unit's pre-frame-insert flag
  bool useFrameInsertSize_ = false;  // render at the size grown by the edge insets
  int renderNotify_ = 0;             // handed to the per-frame render callback
  std::shared_ptr<MotionBlur> motionBlur_;
  SamplePtr cutscenesSamples_;
  bool noFrame_ = false;  // the first sample holds no frame: render the uploaded one again
};

}  // namespace wrex
