/*
 * Expands freeze and repeat units before rendering by holding such a unit until its successor
 * arrives. The successor goes into the pending FrameInsert, whose frames are drained to the next
 * filter before the successor itself is sent or becomes the next held unit. At clip end there is
 * no successor, so the held unit is emitted as copies. Work runs in queued tasks, and a task's
 * error shows in a later Filter call or in FilterClipEnd.
 */
#include "original_frame_insert_filter.h"

#include <iomanip>

#include "llog.h"

namespace wrex {

OriginalFrameInsertFilter::OriginalFrameInsertFilter(int queueCapacity)
    : ExportFilter<InputUnit>(true, queueCapacity, "OriginalFrameInsertFilter") {}

OriginalFrameInsertFilter::~OriginalFrameInsertFilter() = default;

FErrorPtr OriginalFrameInsertFilter::Start() {
  RunTask([this] { SetError(nextFilter_->Start()); });
  return kWrexNoError;
}

FErrorPtr OriginalFrameInsertFilter::FilterClipStart(int clipIndex) {
  CHECK(nextFilter_ != nullptr) << "OriginalFrameInsertFilter FilterClipStart but no nextFilter ";
  RunTask([this, clipIndex] { SetError(nextFilter_->FilterClipStart(clipIndex)); });
  // Runs on the caller's thread, as the time check in Filter does, and not in the queued task.
  ResetTimeCheck();
  return kWrexNoError;
}

FErrorPtr OriginalFrameInsertFilter::Filter(const std::shared_ptr<InputUnit>& unit) {
  if (auto error = Error()) return error;
  if (unit->HasCutscene()) LOG(3) << " original frame insert cutscene?";
  const auto& meta = unit->samples_.front()->meta;
  CheckTimeError(meta->cutsceneClipIndex, meta->srcProgressTimeMs, meta->mediaTimeMs);
  RunTask([this, unit] { UnitTask(unit); });
  return kWrexNoError;
}

// For a marked unit A followed by a plain unit B, A is only stored; B's arrival sends A's frames
// and then B. If B is marked too, A's frames go out and B stays held in the same FrameInsert.
void OriginalFrameInsertFilter::UnitTask(const std::shared_ptr<InputUnit>& unit) {
  if (Error() || !IsNotCancelled()) return;
  if (unit->IsFilterRenderDirect()) {
    LOG(1) << " original frame insert filter render directly meta " << MetaToString(unit->samples_.front()->meta);
    if (originalFrameInsert_) {
      LOG(3) << " IsFilterRenderDirect but orginal frame insert still not null?";
      // A unit rendered directly does not serve as a successor, so the pending insertion is
      // dropped without emitting its frames.
      originalFrameInsert_.reset();
    }
    SetError(nextFilter_->Filter(unit));
    return;
  }
  if (originalFrameInsert_) {
    originalFrameInsert_->SetInput(unit);
    while (IsNotCancelled()) {
      std::shared_ptr<InputUnit> out;
      originalFrameInsert_->GetFrame(out);
      if (auto error = originalFrameInsert_->Error()) {
        SetError(error);
        return;
      }
      if (!out) break;
      if (auto error = nextFilter_->Filter(out)) {
        SetError(error);
        return;
      }
    }
  }
  if (!IsNotCancelled()) {
    LOG(1) << " original frame insert filter cancel";
    return;
  }
  if (IsFreezeOrRepeatUnit(unit)) {
    // An existing FrameInsert has already taken this unit through SetInput above; giving it again
    // would enter it twice.
    if (!originalFrameInsert_) {
      originalFrameInsert_ = std::make_shared<FrameInsert>(false, unit->samples_.size() == 2);
      originalFrameInsert_->SetFrameMapper(frameMapper_);
      originalFrameInsert_->SetInput(unit);
    }
    return;
  }
  originalFrameInsert_.reset();
  // A discarded unit is dropped only here, after it has served as the successor of the held unit.
  if (unit->discard_) return;
  SetError(nextFilter_->Filter(unit));
}

FErrorPtr OriginalFrameInsertFilter::FilterClipEnd(int clipIndex) {
  CHECK(nextFilter_ != nullptr) << "OriginalFrameInsertFilter FilterClipEnd but no nextFilter ";
  RunTask([this, clipIndex] { ClipEndTask(clipIndex); });
  WaitAllTasks();
  return Error();
}

void OriginalFrameInsertFilter::ClipEndTask(int clipIndex) {
  if (originalFrameInsert_) {
    LOG(1) << " originalFrameInsert_ not null when FilterClipEnd";
    std::shared_ptr<InputUnit> stray;
    originalFrameInsert_->GetFrame(stray);
    if (stray) LOG(3) << " OriginalFrameInsertFilter FilterClipEnd not clean";
    // The index counts the copies from 0 until no unit comes back; the progress callback can end
    // the run sooner.
    for (int i = 0;; ++i) {
      std::shared_ptr<InputUnit> out;
      originalFrameInsert_->GetRepeatLastFrame(out, i);
      if (!out) break;
      const double t = out->samples_.front()->meta->srcProgressTimeMs;
      if (onSrcProgressExceed_ && onSrcProgressExceed_(t)) {
        LOG(3) << std::fixed << std::setprecision(6) << " original insert src progress exceed " << t;
        break;
      }
      if (auto error = nextFilter_->Filter(out)) {
        SetError(error);
        return;
      }
    }
    originalFrameInsert_.reset();
  }
  if (nextFilter_) SetError(nextFilter_->FilterClipEnd(clipIndex));
}

FErrorPtr OriginalFrameInsertFilter::End() {
  RunTask([this] {
    if (originalFrameInsert_) LOG(3) << "cancelled? originalFrameInsert_ not null when end";
    if (nextFilter_) SetError(nextFilter_->End());
  });
  WaitAllTasks();
  return kWrexNoError;
}

void OriginalFrameInsertFilter::FilterCancel() {
  // A task of this filter may be inside a call to the next filter, so that one is cancelled first.
  nextFilter_->FilterCancel();
  ExportFilter<InputUnit>::FilterCancel();
}

}  // namespace wrex
