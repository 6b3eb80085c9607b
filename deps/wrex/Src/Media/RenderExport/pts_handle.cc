/*
 * Decides whether a video frame of a file clip is dropped, blurred into a group, or given
 * inserted, frozen or repeated frames, and writes that on the input unit. The scale manager and
 * the clip must be set first, and frames must come in time order. Handle finds the frame's time
 * scale segment and then handles inserts itself or calls HandleFast or HandleNormal. These share
 * the position in discardFrame_, the cycle length in lastDiscardTotal_, and nextMotionBlurRatio_,
 * which is above zero while a blur group is open.
 */
#include "pts_handle.h"

#include <algorithm>

#include "compare.h"
#include "llog.h"

namespace wrex {

namespace {

// The margin keeps a quotient of 1 that rounds slightly high from counting as stretched.
constexpr double kScaleAboveOne = 1.0001;
constexpr int kFreezeKind = 3;
constexpr int kRepeatSingleKind = 4;
constexpr int kUnknownGroupTotal = 8;

// An index past its group becomes the group's last.
void ClampIndex(MotionBlur& blur, const char* line) {
  if (blur.motionblurIndex >= blur.discardTotal) {
    LOG(3) << line << blur.motionblurIndex << " >= " << blur.discardTotal;
    blur.motionblurIndex = blur.discardTotal - 1;
  }
}

}  // namespace

PtsHandle::PtsHandle(double outVideoFps, bool) { CHECK(outVideoFps > 0) << "error outVideoFps " << outVideoFps; }

void PtsHandle::SetFrameScaleManager(const std::shared_ptr<FrameScaleManager>& manager) {
  LOG(1) << " set frame scale manager ";
  frameScaleManager_ = manager;
}

void PtsHandle::SetClipHasDenoise(int, bool hasDenoise) { clipHasDenoise_ = hasDenoise; }

// Progress in the old clip must not leak into the new one. A segment index of -1 makes the next
// frame enter its segment afresh, and the retained first frame is granted again for each clip.
void PtsHandle::SetClip(const std::shared_ptr<ExporterClip2>& clip) {
  if (discardFrame_ != 0) {
    LOG(2) << "force discard to 0 for old error init discardFrame_ " << discardFrame_;
    if (clip_) LOG(2) << " old clip index " << clip_->GetClipIndex();
    discardFrame_ = 0;
  }
  clip_ = clip;
  nextMotionBlurRatio_ = -1.0;
  frameInsertPending_ = false;
  lastDiscardTotal_ = -1;
  clipTimeRangeId_ = -1;
  clipRetainFirst_ = retainFirst_;
}

void PtsHandle::SetPreFrameInsert(const std::shared_ptr<InputUnit>& unit, bool value) {
  // Both flags are overwritten, so false clears them; HandleFast therefore sets renderFlag_ only
  // after this has run.
  unit->renderFlag_ = value;
  unit->frameInsertFlag_ = value;
}

// Ends a blur group early by making the current frame its target, with the ratio saved for the
// next member. With two of three members done, the ratio is 1/3 and the index 2. Callers reset the
// group state only afterwards, because it is read here.
std::shared_ptr<MotionBlur> PtsHandle::CloseOpenGroup(const char* noTotal, const char* clampLine) {
  auto blur = std::make_shared<MotionBlur>();
  blur->ratio = nextMotionBlurRatio_;
  blur->isTarget = true;
  blur->motionblurIndex = discardFrame_;
  blur->discardTotal = nextMotionBlurDiscardTotal_;
  if (blur->discardTotal < 1) {
    LOG(3) << noTotal << nextMotionBlurDiscardTotal_;
    blur->discardTotal = kUnknownGroupTotal;
  }
  ClampIndex(*blur, clampLine);
  return blur;
}

// Decisions travel on the unit; the returned PtsResult stays as constructed on every path. Even a
// unit that is then passed over needs a first sample with metadata, as its time is read before
// those tests.
std::shared_ptr<PtsHandle::PtsResult> PtsHandle::Handle(const std::shared_ptr<InputUnit>& unit) {
  auto result = std::make_shared<PtsResult>();
  CHECK(clip_ != nullptr) << " clip_ null";
  const double src = unit->samples_.front()->meta->srcTimeMs;
  const auto* fileClip = dynamic_cast<const ExporterFileClip2*>(clip_.get());
  if (!fileClip) {
    LOG(3) << " no file clip";
    return result;
  }
  if (!unit->IsVideo()) return result;
  CHECK(!unit->HasCutscene()) << " error pts handle cutscene ";
  CHECK(frameScaleManager_ != nullptr) << " frame scale manager not set";

  const std::vector<ExporterTimeScale2> segments = clip_->GetAllTimeScales();
  // The search resumes at the previous frame's segment and never goes back. While a frame stays in
  // that segment, the scale manager is not reset.
  size_t i = clipTimeRangeId_ < 0 ? 0 : size_t(clipTimeRangeId_);
  bool newRange = clipTimeRangeId_ < 0;
  const ExporterTimeScale2* segment = nullptr;
  double scale = 1.0;
  int insertCount = -1, discardCount = -1;
  while (i < segments.size()) {
    const ExporterTimeScale2& s = segments[i];
    if (newRange) {
      frameScaleManager_->Reset(clip_->GetClipIndex(), src);
      clipTimeRangeId_ = int(i);
      // An open blur group saves its length before the cycle length is cleared. If one call enters
      // two segments, the second stores -1 here and CloseOpenGroup uses kUnknownGroupTotal.
      if (greate(nextMotionBlurRatio_, 0.0)) nextMotionBlurDiscardTotal_ = lastDiscardTotal_;
      lastDiscardTotal_ = -1;
    }
    scale = s.factor / fileClip->GetFrameScale();
    insertCount = discardCount = -1;
    // Within a running discard cycle the length found at its start holds.
    if (!(lastDiscardTotal_ >= 1 && frameScaleManager_->IsFrameDiscard(scale)))
      frameScaleManager_->HandleFrameScale(scale, insertCount, discardCount);
    if (greate(scale, kScaleAboveOne) && s.scal == kRepeatSingleKind) {
      // This kind's window lies 1 ms earlier at both ends: a segment from 1000 to 2000 takes 999
      // but leaves 1999.5 to the ordinary test below.
      if (greateEqual(src, s.startTimeMs - 1) && less(src, s.endTimeMs - 1)) {
        LOG(1) << " found repeat single srcTimeMs " << src << " timescale start  " << s.startTimeMs << " range id "
               << clipTimeRangeId_;
        SetPreFrameInsert(unit, frameInsertPending_);
        frameInsertPending_ = false;
        unit->insertInfo_ = std::make_shared<InsertInfo>();
        unit->insertInfo_->repeatCnt = insertCount;
        if (greate(nextMotionBlurRatio_, 0.0)) {
          LOG(3) << " force discard frame for repeat single to 0 when before frame insert discardFrame_ "
                 << discardFrame_ << " nextMotionBlurRatio_ " << nextMotionBlurRatio_;
          nextMotionBlurRatio_ = -1.0;
          nextMotionBlurDiscardTotal_ = -1;
        }
        discardFrame_ = 0;
        return result;
      }
      LOG(3) << " time scale repeat single but time not match " << src << " range id " << clipTimeRangeId_;
    }
    if (greateEqual(src, s.startTimeMs) && less(src, s.endTimeMs)) {
      segment = &s;
      break;
    }
    ++i;
    newRange = true;
  }
  if (!segment) {
    LOG(3) << " pts_handle not match but still force set pre frame insert flag clip index " << clip_->GetClipIndex()
           << " src time " << src;
    SetPreFrameInsert(unit, frameInsertPending_);
    return result;
  }

  SetPreFrameInsert(unit, frameInsertPending_);
  if (insertCount >= 1) {
    if (greate(nextMotionBlurRatio_, 0.0)) {
      LOG(3) << " skip new frame insert after motion blur not finish " << discardFrame_ << " nextMotionBlurRatio_ "
             << nextMotionBlurRatio_ << " newClipRangeId " << (newRange ? 1 : 0) << " clipTimeRangeId_ "
             << clipTimeRangeId_;
      nextMotionBlurRatio_ = -1.0;
      nextMotionBlurDiscardTotal_ = -1;
    }
    discardFrame_ = 0;
    frameInsertPending_ = false;
    lastDiscardTotal_ = -1;
    auto info = std::make_shared<InsertInfo>();
    if (greate(scale, kScaleAboveOne) && segment->scal == kFreezeKind) {
      info->freezeCnt = insertCount;
    } else {
      // This frame is flagged now and the next one through frameInsertPending_; a freeze sets
      // neither.
      info->frameInsertNum = insertCount;
      frameInsertPending_ = true;
      SetPreFrameInsert(unit, true);
    }
    unit->insertInfo_ = info;
  } else if (lastDiscardTotal_ > 0 || discardCount > 0) {
    // In a running cycle both counts may still be -1, and lastDiscardTotal_ alone leads here.
    if (HandleFast(unit, *fileClip, *segment, newRange, discardCount, src)) return result;
  } else {
    HandleNormal(unit, *segment, scale);
  }

  if (const auto& blur = unit->motionBlur_) {
    CHECK(blur->motionblurIndex >= 0) << " error motionblur index " << blur->motionblurIndex;
    CHECK(blur->discardTotal >= 0) << " error discard total " << blur->discardTotal;
    ClampIndex(*blur, "final workaround for error motion blur idx  ");
  }
  return result;
}

// True when the unit closed a blur group of the previous segment (nothing more to do).
bool PtsHandle::HandleFast(const std::shared_ptr<InputUnit>& unit, const ExporterFileClip2& clip,
                           const ExporterTimeScale2& segment, bool newRange, int discardCount, double src) {
  // An open group from the previous segment takes this frame as its last, so the new segment's own
  // cycle starts with the next frame.
  if (newRange) {
    if (greate(nextMotionBlurRatio_, 0.0)) {
      frameInsertPending_ = false;
      LOG(3) << " newClipRangeId with timescale discard to force discard frame to 0 when before frame insert "
                "discardFrame_ "
             << discardFrame_ << " nextMotionBlurRatio_ " << nextMotionBlurRatio_ << " nextMotionBlurDiscardTotal_ "
             << nextMotionBlurDiscardTotal_ << " newClipRangeId " << 1 << " clipTimeRangeId_ " << clipTimeRangeId_;
      unit->motionBlur_ =
          CloseOpenGroup(" error nextMotionBlurDiscardTotal_ ", " workaround for error motion blur idx  ");
      lastDiscardTotal_ = -1;
      nextMotionBlurDiscardTotal_ = -1;
      nextMotionBlurRatio_ = -1.0;
      discardFrame_ = 0;
      return true;
    }
    discardFrame_ = 0;
  }
  int total = lastDiscardTotal_;
  if (total < 1) {
    total = discardCount;
    lastDiscardTotal_ = total;
  }
  // Kept because the count may wrap to 0 before the tail case needs this frame's position.
  const int startIndex = discardFrame_;
  CHECK(unit->motionBlur_ == nullptr) << " inputUnit->motionBlur_ not null";
  // Without blur, a cycle of 4 drops frames 0, 1 and 2 and keeps frame 3.
  if (segment.mtbl < 1) {
    ++discardFrame_;
    if (discardFrame_ >= total) {
      // The cycle's last frame stays.
      discardFrame_ = 0;
      frameInsertPending_ = false;
      lastDiscardTotal_ = -1;
    } else if (!clipRetainFirst_) {
      unit->discard_ = true;
    } else {
      // The clip's very first frame stays outside the count.
      discardFrame_ = startIndex;
      // Spent once: in a cycle of 4 the first frame is kept, the next three are dropped and the
      // fifth is kept.
      clipRetainFirst_ = false;
    }
  } else {
    // With mtbl 3 and a cycle of 5, frames 0 to 2 get the ratios 1, 1/2 and 1/3, as in a running
    // mean. Frame 2 is the target; frames 3 and 4 are discarded.
    const int group = std::min(segment.mtbl, total);
    if (discardFrame_ < group) {
      auto blur = std::make_shared<MotionBlur>();
      blur->ratio = 1.0 / (discardFrame_ + 1);
      blur->motionblurIndex = discardFrame_;
      blur->discardTotal = total;
      if (discardFrame_ + 1 == group) {
        blur->isTarget = true;
        frameInsertPending_ = false;
        nextMotionBlurRatio_ = -1.0;
      } else {
        unit->renderFlag_ = true;
        // The count is not advanced yet, hence + 2: this is the next frame's ratio, saved in case
        // the segment ends first.
        nextMotionBlurRatio_ = 1.0 / (discardFrame_ + 2);
      }
      unit->motionBlur_ = blur;
    } else {
      unit->discard_ = true;
    }
    ++discardFrame_;
    if (discardFrame_ >= total) {
      lastDiscardTotal_ = -1;
      discardFrame_ = 0;
    }
  }
  // The end frame is copied for a following transition: frames past the file's end are output.
  if ((unit->discard_ || unit->IsMotionblurNonTarget()) && clip.IsCutRepeatTail() &&
      greate(src, clip.GetTailSrcLimitMs())) {
    LOG(3) << " force tail to be motionblur target to repeat cutscene " << src;
    // A blur already set keeps its ratio and index; a discarded frame gets a new one with ratio 1.
    if (unit->motionBlur_) {
      unit->motionBlur_->isTarget = true;
    } else {
      auto blur = std::make_shared<MotionBlur>();
      blur->ratio = 1.0;
      blur->motionblurIndex = startIndex;
      blur->discardTotal = total;
      ClampIndex(*blur, "b workaround for error motion blur idx  ");
      LOG(3) << "tail non motion blur not set target? clipTimeRangeId_ " << clipTimeRangeId_;
      blur->isTarget = true;
      unit->motionBlur_ = blur;
    }
    unit->discard_ = false;
    discardFrame_ = 0;
    nextMotionBlurRatio_ = -1.0;
    frameInsertPending_ = false;
    lastDiscardTotal_ = -1;
  }
  return false;
}

void PtsHandle::HandleNormal(const std::shared_ptr<InputUnit>& unit, const ExporterTimeScale2& segment,
                             double scale) {
  // With denoise, stretched segments of kinds 0 to 2 flag a frame even when it gets no insert. A
  // pending insert has already set the flags.
  if (clipHasDenoise_ && greate(scale, kScaleAboveOne) && segment.scal >= 0 && segment.scal <= 2 &&
      !frameInsertPending_)
    SetPreFrameInsert(unit, true);
  if (greate(nextMotionBlurRatio_, 0.0)) {
    LOG(3) << "normal force discard frame to 0 when before direct return discardFrame_ " << discardFrame_
           << " nextMotionBlurRatio_ " << nextMotionBlurRatio_ << " lastDiscardTotal_ " << lastDiscardTotal_
           << " nextMotionBlurDiscardTotal_ " << nextMotionBlurDiscardTotal_;
    unit->motionBlur_ = CloseOpenGroup(" 2error nextMotionBlurDiscardTotal_ ", "c workaround for error motion blur idx  ");
    nextMotionBlurDiscardTotal_ = -1;
    nextMotionBlurRatio_ = -1.0;
    discardFrame_ = 0;
  } else if (discardFrame_ != 0) {
    // A count without an open group is left from drops cut short, such as 3 frames into a cycle of
    // 5.
    LOG(3) << "just force discard to 0 for no reset motion blur because of nextMotionBlurRatio_ is -1.0";
    discardFrame_ = 0;
  }
  lastDiscardTotal_ = -1;
  // Cleared last, because the denoise test above still reads it.
  frameInsertPending_ = false;
}

}  // namespace wrex
