/*
 * Feeds finished units to the frame writer through a task queue, so start, clip starts, appends
 * and the final finish or abandon keep their order. Units may arrive on a different thread than
 * Start, so Filter waits until the start task is queued. A failed task leaves its error behind,
 * which later Filter calls and FilterClipEnd return.
 */
#include "media_write_filter.h"

namespace wrex {

MediaWriteFilter::MediaWriteFilter(const std::shared_ptr<MediaFrameWriter>& writer, int queueCapacity)
    : ExportFilter<OutputUnit>(true, queueCapacity, "MediaWriteFilter"), writer_(writer) {
  CHECK(writer_ != nullptr) << " writer_ null";
}

MediaWriteFilter::~MediaWriteFilter() = default;

FErrorPtr MediaWriteFilter::Start() {
  RunTask([this] {
    const FErrorPtr error = writer_->StartWriting();
    {
      std::lock_guard<std::mutex> lock(startMutex_);
      startError_ = error;
    }
    SetError(error);
  });
  {
    // Set after RunTask, so a thread released from WaitStartQueued can only queue its append
    // behind the start task.
    std::lock_guard<std::mutex> lock(startMutex_);
    startQueued_ = true;
  }
  startCond_.notify_all();
  return kWrexNoError;
}

FErrorPtr MediaWriteFilter::FilterClipStart(int clipIndex) {
  RunTask([this, clipIndex] { writer_->ClipStart(clipIndex); });
  return kWrexNoError;
}

FErrorPtr MediaWriteFilter::StartError() {
  std::lock_guard<std::mutex> lock(startMutex_);
  return startError_;
}

void MediaWriteFilter::WaitStartQueued() {
  std::unique_lock<std::mutex> lock(startMutex_);
  startCond_.wait(lock, [this] { return startQueued_ || !IsNotCancelled(); });
}

FErrorPtr MediaWriteFilter::Filter(const std::shared_ptr<OutputUnit>& unit) {
  if (auto error = Error()) return error;
  // A cancelled export writes nothing more; its file is abandoned.
  if (!IsNotCancelled()) return kWrexNoError;
  const bool video = unit->IsVideo();
  if (video) {
    const auto& meta = unit->sample_->meta;
    CheckTimeError(meta->cutsceneClipIndex, meta->srcProgressTimeMs, meta->mediaTimeMs);
  }
  WaitStartQueued();
  RunTask([this, unit, video] {
    if (Error() || !IsNotCancelled()) return;
    if (video && videoObserver_ && unit->sample_->GetFrame()) videoObserver_(*unit->sample_->GetFrame());
    // Asked again because the cancel may come while the observer runs.
    if (!IsNotCancelled()) return;
    const FErrorPtr error = video ? writer_->AppendVideoSample(unit->sample_) : writer_->AppendAudioSample(unit->sample_);
    // An append the cancel cut short is no failure.
    if (IsNotCancelled()) SetError(error);
  });
  return kWrexNoError;
}

FErrorPtr MediaWriteFilter::FilterClipEnd(int /*clipIndex*/) {
  WaitAllTasks();
  return Error();
}

FErrorPtr MediaWriteFilter::End() {
  // A cancelled export does not wait for the frames the encoder still holds.
  RunTask([this] { SetError(IsNotCancelled() ? writer_->FinishWriting() : writer_->AbandonWriting()); });
  WaitAllTasks();
  return kWrexNoError;
}

void MediaWriteFilter::FilterCancel() {
  ExportFilter<OutputUnit>::FilterCancel();
  // The append in the encoder does not hold the cancel up.
  writer_->CancelWriting();
  // The cancel state is not guarded by this mutex. Taking it keeps the notify from falling between
  // a waiter's check and its sleep.
  std::lock_guard<std::mutex> lock(startMutex_);
  startCond_.notify_all();
}

}  // namespace wrex
