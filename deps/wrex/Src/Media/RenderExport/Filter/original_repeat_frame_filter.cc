/*
 * Gives units new media times on the frame grid and, with a repeat interval n above 0, sends a
 * copy after each n counted units. frameCnt_ is the next free grid slot, while renderFrameCnt_
 * counts units towards the interval, so the two advance separately. A frame-insert unit leaves its
 * gap open, and the unit after it closes the gap by taking the last slot within its media limit.
 * Units are handled in queued tasks; head repeats are counted from the engine thread, which is why
 * some counters are atomic. Clip end clears the counters and switches repeating off.
 */
#include "original_repeat_frame_filter.h"

#include <iomanip>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "Util/Media/video_timebase_util.h"
#include "frame_insert.h"

namespace wrex {

OriginalRepeatFrameFilter::OriginalRepeatFrameFilter(double fps, int queueCapacity)
    : ExportFilter<InputUnit>(true, queueCapacity, "OriginalRepeatFrameFilter") {
  timeBase_ = av_inv_q(AChoosProresFrameRateRational(fps));
  frameDurationMs_ = T(1);
}

OriginalRepeatFrameFilter::~OriginalRepeatFrameFilter() = default;

double OriginalRepeatFrameFilter::T(int64_t index) const {
  // Rescaled from the index through whole nanoseconds, so rounding does not add up over a clip.
  // With a time base of 1/30, T(1) is 33.333333 and T(3) is 100.
  return av_rescale_q(index, timeBase_, AVRational{1, 1000000000}) / 1000000.0;
}

// Head repeats have their own slot counter and leave frameCnt_ alone, but they do count towards
// the repeat interval.
double OriginalRepeatFrameFilter::GetRebuildRepeatHead() {
  const double t = T(repeatHeadCnt_.fetch_add(1));
  renderFrameCnt_.fetch_add(1);
  return t;
}

double OriginalRepeatFrameFilter::GetRebuildMediaTime() {
  lastFrameMediaMs_ = T(frameCnt_);
  ++frameCnt_;
  return lastFrameMediaMs_;
}

// Claims the free slots up to limitMs, returns the time of the last one and puts their number in
// count. With 40 ms slots, frameCnt_ 3 and a limit of 200, it takes slots 3, 4 and 5, returns 200
// with count 3, and leaves frameCnt_ at 6. If the next slot is already past the limit, nothing is
// claimed and both results are -1.
double OriginalRepeatFrameFilter::GetRebuildMediaTimeRepeatForInsertFrame(int frameInsertCnt, double limitMs,
                                                                          int& count) {
  if (lessEqual(limitMs, 0.0))
    LOG(3) << std::fixed << std::setprecision(6) << " GetRebuildMediaTimeRepeatForInsertFrame limitMediaMs error but "
           << limitMs << " last frame media " << lastFrameMediaMs_;
  if (greate(T(frameCnt_), limitMs)) {
    LOG(1) << " not frame insert reset frameInsertNum " << frameInsertCnt;
    count = -1;
    return -1.0;
  }
  int k = 0;
  do {
    ++frameCnt_;
    ++oneTimescaleFrameInsertCnt_;
    ++k;
  } while (!greate(T(frameCnt_), limitMs));
  count = k;
  return T(frameCnt_ - 1);
}

// lastFrameMediaMs_ is not cleared here; FilterClipStart sets it to -1 once the next filter has
// accepted the clip.
void OriginalRepeatFrameFilter::ResetRepeatCnt(int clipIndex) {
  LOG(1) << " ResetRepeatCnt " << clipIndex;
  frameCnt_ = 0;
  repeatHeadCnt_.store(0);
  renderFrameCnt_.store(0);
  oneTimescaleFrameInsertCnt_ = 0;
  lastFrameInsertCnt_ = -1;
}

FErrorPtr OriginalRepeatFrameFilter::Start() {
  RunTask([this] {
    if (nextFilter_) SetError(nextFilter_->Start());
  });
  return kWrexNoError;
}

FErrorPtr OriginalRepeatFrameFilter::FilterClipStart(int clipIndex) {
  RunTask([this, clipIndex] {
    if (frameCnt_ != 0 || renderFrameCnt_.load() != 0) {
      LOG(2) << "FilterClipStart clip " << clipIndex << " frameCnt_ not 0 but " << frameCnt_ << " renderFrameCnt_ "
             << renderFrameCnt_.load();
      ResetRepeatCnt(clipIndex);
    }
    CHECK(nextFilter_ != nullptr) << "OriginalRepeatFrameFilter FilterClipStart but no nextFilter ";
    auto error = nextFilter_->FilterClipStart(clipIndex);
    if (error)
      SetError(error);
    else
      lastFrameMediaMs_ = -1.0;
  });
  ResetTimeCheck();
  return kWrexNoError;
}

FErrorPtr OriginalRepeatFrameFilter::Filter(const std::shared_ptr<InputUnit>& unit) {
  if (auto error = Error()) return error;
  // Discarded units take no grid slot and skip the time check.
  if (unit->discard_) return kWrexNoError;
  if (unit->cutscenesSamples_) LOG(3) << " original frame repeat cutscene?";
  const auto& meta = unit->samples_.front()->meta;
  CheckTimeError(meta->cutsceneClipIndex, meta->srcProgressTimeMs, meta->mediaTimeMs);
  RunTask([this, unit] { UnitTask(unit); });
  return kWrexNoError;
}

void OriginalRepeatFrameFilter::UnitTask(const std::shared_ptr<InputUnit>& unit) {
  if (Error()) return;
  const int n = frameInterval_.load();
  if (unit->IsFilterRenderDirect()) {
    // A directly rendered unit ends an open insertion, so the next unit must not try to close its
    // gap.
    if (oneTimescaleFrameInsertCnt_ != 0) {
      LOG(1) << " repeat tail to force one time scale frame cnt from " << oneTimescaleFrameInsertCnt_ << " to 0";
      oneTimescaleFrameInsertCnt_ = 0;
    }
    if (lastFrameInsertCnt_ != -1) {
      LOG(1) << " repeat tail to force last frame insert from " << lastFrameInsertCnt_ << " to -1";
      lastFrameInsertCnt_ = -1;
    }
    if (n > 0) {
      const int headSize = unit->RepeatHeadSize();
      LOG(1) << std::fixed << std::setprecision(6) << " original repeat frame filter render directly meta "
             << MetaToString(unit->samples_.front()->meta) << " repeatHeadSize " << headSize << " has repeat media "
             << (unit->repeatHeadMediaMsList.empty() ? 0 : 1) << " first tail frame media "
             << unit->firstTailFrameMediaMs_;
      if (headSize > 0) {
        if (!unit->repeatHeadMediaMsList.empty()) {
          LOG(3) << " error has repeat media list when repeat tail";
        } else {
          // Head repeats take the following slots, offset by the first tail frame. With 40 ms
          // slots, frameCnt_ 2, an offset of 1000 and two repeats, the list becomes 1080 and 1120
          // and frameCnt_ becomes 4.
          for (int i = 0; i < headSize; ++i) {
            unit->repeatHeadMediaMsList.push_back(unit->firstTailFrameMediaMs_ + T(frameCnt_));
            ++frameCnt_;
            renderFrameCnt_.fetch_add(1);
          }
        }
      }
    }
    PassOn(unit);
    return;
  }
  // Without an interval the unit keeps its times and no slot is claimed.
  if (n <= 0) {
    PassOn(unit);
    return;
  }
  double c = -1.0;
  // The unit before this one was a frame insert, and this unit's limit tells how many slots lie
  // between them.
  if (lastFrameInsertCnt_ != -1) {
    int count = 0;
    const double t = GetRebuildMediaTimeRepeatForInsertFrame(lastFrameInsertCnt_, unit->limitMediaTimeMs_, count);
    if (less(t, 0.0)) {
      LOG(3) << std::fixed << std::setprecision(6)
             << " new unit has frame insert but newFrameMediaTimeMs negative and lastFrameMediaMs_ "
             << lastFrameMediaMs_ << " limitMediaTime " << unit->limitMediaTimeMs_ << " unit->HasFrameInsert() "
             << (unit->HasFrameInsert() ? 1 : 0);
    } else {
      // frameCnt_ - 1 is the slot this unit takes, so frameCnt_ - 2 is the one before it. With
      // frameCnt_ 6 and 40 ms slots the unit sits at 200 and the last frame at 160.
      if (frameCnt_ > 2)
        lastFrameMediaMs_ = T(frameCnt_ - 2);
      else
        LOG(3) << " error frameCnt_ " << frameCnt_ << " lastFrameInsertCnt_ " << lastFrameInsertCnt_;
      // The slots really claimed replace the planned number when the two differ.
      if (count != lastFrameInsertCnt_) unit->frameInsertCnt_ = count;
    }
    c = t;
    lastFrameInsertCnt_ = -1;
  }
  if (unit->HasFrameInsert()) {
    double time = c;
    // A negative c means no gap was closed, so the unit takes the next free slot and starts a new
    // run. Otherwise it continues the run at the time found above.
    if (!greateEqual(c, 0.0)) {
      int h = 1;
      if (oneTimescaleFrameInsertCnt_ != 0) {
        LOG(3) << " oneTimescaleFrameInsertCnt_ not 0 when first frame insert but " << oneTimescaleFrameInsertCnt_;
        h = oneTimescaleFrameInsertCnt_ + 1;
      }
      time = T(frameCnt_);
      ++frameCnt_;
      oneTimescaleFrameInsertCnt_ = h;
      lastFrameMediaMs_ = time;
    }
    unit->rebuildMediaTimeMs_ = time;
    lastFrameInsertCnt_ = unit->GetFrameInsertNum();
    PassOn(unit);
    return;
  }
  // The run of insertions is over. A repeat group fills n + 1 slots, n units and their copy, so
  // whole groups drop out and the remainder moves the interval count. With n = 4 and 6 slots, 6 %
  // 5 adds 1.
  if (oneTimescaleFrameInsertCnt_ != 0) {
    const int v = oneTimescaleFrameInsertCnt_ % (n + 1);
    const int total = renderFrameCnt_.fetch_add(v) + v;
    LOG(1) << " add frameInsertRenderRest " << v << " renderFrameCnt_ " << total << " restFrameInsertCntDivision "
           << n + 1;
    oneTimescaleFrameInsertCnt_ = 0;
  }
  const bool nonTarget = unit->IsMotionblurNonTarget();
  if (!nonTarget) {
    unit->rebuildMediaTimeMs_ = greateEqual(c, 0.0) ? c : GetRebuildMediaTime();
  } else {
    const auto& blur = *unit->motionBlur_;
    const int m = blur.discardTotal > 0 ? blur.discardTotal : 1;
    // Blur sub-frames divide one frame duration after the last timed frame and claim no slot. With
    // 40 ms frames, a total of 4 and the last frame at 120, index 1 lands at 120 + 2/4 * 40 = 140.
    if (greateEqual(lastFrameMediaMs_, 0.0)) {
      unit->rebuildMediaTimeMs_ = double(blur.motionblurIndex + 1) / m * frameDurationMs_ + lastFrameMediaMs_;
    } else {
      // No frame of the clip has a time yet, so the sub-frames start at 0 and index 1 of 4 lands
      // at 10. Slot 0 counts as used, and the next full frame gets T(1).
      unit->rebuildMediaTimeMs_ = double(blur.motionblurIndex) / m * frameDurationMs_;
      if (frameCnt_ >= 2) LOG(3) << " lastFrameMediaMs_ negative but error frameCnt_ " << frameCnt_;
      frameCnt_ = 1;
    }
  }
  if (unit->limitMediaTimeMs_ + 34.0 < unit->rebuildMediaTimeMs_)
    LOG(3) << std::fixed << std::setprecision(6) << " original repeat clip media time too less "
           << unit->limitMediaTimeMs_ << " < " << unit->rebuildMediaTimeMs_ << " and media time "
           << unit->samples_.front()->meta->mediaTimeMs << " unit->IsMotionblurNonTarget() " << (nonTarget ? 1 : 0);
  std::shared_ptr<InputUnit> copy;
  if (!nonTarget) {
    const int counted = renderFrameCnt_.fetch_add(1) + 1;
    // With n = 4 and fresh counters, units take slots 0 to 3, the copy of the fourth takes slot 4
    // and the next unit slot 5.
    if (counted % n == 0) {
      copy = std::make_shared<InputUnit>(unit);
      copy->rebuildMediaTimeMs_ = GetRebuildMediaTime();
      if (!copy->HasFrameInsert() && copy->frameInsertFlag_) {
        copy->frameInsertFlag_ = false;
        copy->renderFlag_ = false;
      }
    }
  }
  // The original goes first because its slot is the earlier one; if it fails, the copy is not
  // sent.
  auto error = nextFilter_->Filter(unit);
  SetError(error);
  if (!error && copy) PassOn(copy);
}

FErrorPtr OriginalRepeatFrameFilter::FilterClipEnd(int clipIndex) {
  RunTask([this, clipIndex] {
    const int n = frameInterval_.load();
    if (n > 0 && renderFrameCnt_.load() % n != 0)
      LOG(2) << "FilterClipEnd clip " << clipIndex << " renderFrameCnt_ " << renderFrameCnt_.load()
             << " frameInterval_ " << n;
    CHECK(nextFilter_ != nullptr) << "FilterClipEnd FilterClipStart but no nextFilter ";
    if (auto error = nextFilter_->FilterClipEnd(clipIndex)) {
      SetError(error);
      return;
    }
    // Reset only after the next filter has closed the clip. The interval falls back to -1, so a
    // later clip that repeats needs SetRepeatFrameInterval again after this call returns.
    ResetRepeatCnt(clipIndex);
    frameInterval_.exchange(-1);
  });
  WaitAllTasks();
  return Error();
}

FErrorPtr OriginalRepeatFrameFilter::End() {
  RunTask([this] {
    if (nextFilter_) SetError(nextFilter_->End());
  });
  WaitAllTasks();
  return kWrexNoError;
}

void OriginalRepeatFrameFilter::FilterCancel() {
  if (nextFilter_) nextFilter_->FilterCancel();
  ExportFilter<InputUnit>::FilterCancel();
}

}  // namespace wrex
