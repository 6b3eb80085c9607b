// One output frame time before rendering (or one audio block): its decoded
// sample(s), an optional transition sample and the per-frame decisions of the
// timestamp handler and the filters.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "asset/media_sample.h"
#include "llog.h"
#include "sample_time.h"

namespace wrex {

// Freeze, frame-insert and repeat counts of a unit; -1 when not set.
struct InsertInfo {
  int32_t freezeCnt = -1;       // output frames of a source frame in a freeze segment
  int32_t frameInsertNum = -1;  // output frames this source frame becomes (extra ones interpolated)
  int32_t repeatCnt = -1;       // copies of this frame in a repeat-single segment
};

// Motion-blur grouping of a fast segment.
struct MotionBlur {
  double ratio = 1.0;        // weight of this frame in the running blend
  bool isTarget = false;     // the frame that ends its group and is output
  int32_t motionblurIndex = 0;
  int32_t discardTotal = 0;  // source frames per output frame in the cycle
};

class InputUnit {
 public:
  using SamplePtr = std::shared_ptr<zor::MediaSample>;

  InputUnit(const std::vector<SamplePtr>& samples, const SamplePtr& cutscene)
      : samples_(samples), cutscenesSamples_(cutscene) {
    CHECK(!samples.empty()) << "input unit samples_ empty ";
  }

  // An independent unit over the same frames: fresh samples, the first with a copy
  // of the source's first meta; the bookkeeping of the export loop is not copied.
  explicit InputUnit(const std::shared_ptr<InputUnit>& other) {
    const auto& src = other->samples_;
    samples_.push_back(std::make_shared<zor::MediaSample>(src.front()->frame));
    *samples_.front()->meta = *src.front()->meta;
    if (src.size() == 2) samples_.push_back(std::make_shared<zor::MediaSample>(src[1]->frame));
    if (other->HasCutscene()) {
      cutscenesSamples_ = std::make_shared<zor::MediaSample>(other->GetCutsceneFrame());
      *cutscenesSamples_->meta = *other->GetCutsceneSample()->meta;
    }
    renderFlag_ = other->renderFlag_;
    frameInsertFlag_ = other->frameInsertFlag_;
    discard_ = other->discard_;
    rebuildMediaTimeMs_ = other->rebuildMediaTimeMs_;
    cutType_ = other->cutType_;
    motionBlur_ = other->motionBlur_;
    insertInfo_ = other->insertInfo_;
  }

  bool HasCutscene() const { return cutscenesSamples_ != nullptr; }
  void SetCutsceneClipIndex(int clipIndex) {
    CHECK(HasCutscene()) << " no cutscene when set cutscene clip index";
    cutscenesSamples_->meta->cutsceneClipIndex = clipIndex;
  }
  const std::shared_ptr<AVFrame>& GetCutsceneFrame() const {
    CHECK(cutscenesSamples_ != nullptr) << "GetCutsceneFrame but cutscenesSamples_ null";
    return cutscenesSamples_->frame;
  }
  const SamplePtr& GetCutsceneSample() const {
    CHECK(cutscenesSamples_ != nullptr) << "GetCutsceneSample but cutscenesSamples_ null";
    return cutscenesSamples_;
  }

  void SetMediaTimeMs(double ms) { samples_.front()->meta->mediaTimeMs = ms; }
  void UpdateMediaTimeMs(double ms) { samples_.front()->meta->mediaTimeMs = ms; }
  void SetProgressSrcTimeMs(double ms) {
    samples_.front()->meta->srcProgressTimeMs = ms;
    if (HasCutscene()) LOG(3) << " set progress ms for cutscene?";
  }

  bool IsVideo() const { return MetaFlag(samples_.front(), "isVideoSample"); }
  bool IsImage() const { return MetaFlag(samples_.front(), "isImageSample"); }

  int GetFreezeOrRepeatCnt() const {
    CHECK(insertInfo_ != nullptr) << " GetFreezeOrRepeatCnt insert cnt ";
    const int cnt = insertInfo_->freezeCnt > 0 ? insertInfo_->freezeCnt : insertInfo_->repeatCnt;
    CHECK(cnt > 0) << " error GetFreezeOrRepeatCnt " << cnt;
    return cnt;
  }
  int GetFrameInsertNum() const {
    CHECK(insertInfo_ != nullptr) << " GetFrameInsertNum insert cnt ";
    CHECK(insertInfo_->frameInsertNum > 0) << " error GetFrameInsertNum " << insertInfo_->frameInsertNum;
    return insertInfo_->frameInsertNum;
  }
  bool HasFrameInsert() const { return insertInfo_ && insertInfo_->frameInsertNum > 0; }
  const std::shared_ptr<MotionBlur>& GetMotionblur() const { return motionBlur_; }
  bool IsMotionblurNonTarget() const { return motionBlur_ && !motionBlur_->isTarget; }

  std::vector<SamplePtr> samples_;
  SamplePtr cutscenesSamples_;
  bool renderFlag_ = false;
  int32_t cutType_ = 0;  // 0 plain, 1 tail covered by the next transition, 2 head rendered with it
  std::shared_ptr<MotionBlur> motionBlur_;
  bool frameInsertFlag_ = false;
  bool discard_ = false;
  double rebuildMediaTimeMs_ = -1.0;
  std::shared_ptr<InsertInfo> insertInfo_;
  int32_t frameInsertCnt_ = -1;
  double limitMediaTimeMs_ = -1.0;
  std::list<double> repeatHeadSrcProgressMsList;
  std::list<double> repeatHeadMediaMsList;
  double repeatHeadMediaMs_ = -1.0;
  bool repeatTail_ = false;
  double firstTailFrameMediaMs_ = -1.0;

  // The repeat-tail copy is rendered directly; its tail times are the head list.
  bool IsFilterRenderDirect() const { return repeatTail_; }
  int RepeatHeadSize() const { return static_cast<int>(repeatHeadSrcProgressMsList.size()); }
};

}  // namespace wrex
