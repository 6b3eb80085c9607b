/*
 * Builds the control side of an export: requests from other threads are turned into work on the
 * engine's event thread or into wake-ups of stages that may be waiting. Start posts one event,
 * whose handling runs the export, while Cancel and Interrupt set a flag and then act on whatever
 * reader, chain and transition cache exist at that moment. The filter mutex orders them against
 * the setters that install a reader or chain head, and those setters check the flags again, so a
 * request that comes too early is not lost. Failure, cancel and interrupt end the chain first and
 * call the notifier afterwards. Release has to run before destruction.
 */
#include "render_exporter2.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "Cutscene/cutscene_cache_mgr.h"
#include "Filter/export_filter.h"
#include "Filter/media_write_filter.h"
#include "Reader/media_frame_reader.h"
#include "event.h"
#include "llog.h"

namespace wrex {

// The event thread runs from construction on, so Start has only to post. In return, even an engine
// that was never started needs Release before it is destroyed.
RenderExporter2::RenderExporter2() : startTime_(std::chrono::steady_clock::now()) {
  dispatcher_ = std::make_shared<zor::EventDispatcher>();
  dispatcher_->name_ = "RenderExporter2";
  dispatcher_->Run();
}

RenderExporter2::~RenderExporter2() { CHECK(dispatcher_ == nullptr) << " dispatcher_ not null"; }

void RenderExporter2::SetRenderNotifier(const std::shared_ptr<RenderNotifier>& notifier) {
  renderNotifier_ = notifier;
}

void RenderExporter2::SetPlaneRenderNotifier(const std::shared_ptr<PlaneRenderNotifier>& notifier) {
  planeRenderNotifier_ = notifier;
}

// The engine must already be owned by a shared_ptr, because shared_from_this fails otherwise. The
// notifier is checked here since the later outcome callbacks dereference it without a test.
void RenderExporter2::Start(const std::shared_ptr<RenderExporterSource>& source,
                            const std::shared_ptr<ExporterInfo2>& info) {
  CHECK(notifier_ != nullptr) << " pls set notifier before start";
  auto self = shared_from_this();
  auto event = zor::NewEvent(kStartEvent, self, dispatcher_);
  event->SetData("exporterSource", source);
  event->SetData("exporterInfo", info);
  event->Post();
}

void RenderExporter2::HandleEvent(const std::shared_ptr<zor::Event>& event) {
  if (event->Type() == kStartEvent) {
    PerformStart(event);
    return;
  }
  LOG(3) << "unknown render exporter2 event: " << event->Type();
}

void RenderExporter2::Cancel() {
  LOG(1) << " render exporter2 cancel ";
  // The exchange lets just one caller through, even when two threads cancel together. The flag is
  // set before the lock is taken, so a setter that takes the lock afterwards sees it and cancels
  // its new object itself.
  if (cancelled_.exchange(true)) {
    LOG(3) << " exporter2 cancel twice?";
    return;
  }
  // Wakes every stage at once: the chain's waits and workers, the reader in
  // the middle of a read and the transition cache. The start hands over the
  // chain and the reader under this lock and cancels them when they come late.
  std::lock_guard<std::mutex> lock(filterMutex_);
  if (firstFilter_)
    firstFilter_->FilterCancel();
  else
    LOG(3) << " cancel but first filter null";
  if (reader_) reader_->Interrupt();
  if (endCutCacheMgr_) endCutCacheMgr_->NotifyCutFinish();
}

// Unlike Cancel, this leaves the filter chain running and only wakes the reader and the transition
// cache. SetFirstFilter matches that: it looks at the cancel flag but not at the interrupt flag.
void RenderExporter2::Interrupt() {
  LOG(1) << " render exporter2 interrupt ";
  if (interrupted_.exchange(true)) {
    LOG(3) << " exporter2 interrupt twice?";
    return;
  }
  // The start replaces the reader and the cache under this lock.
  std::lock_guard<std::mutex> lock(filterMutex_);
  if (reader_) reader_->Interrupt();
  if (endCutCacheMgr_) endCutCacheMgr_->NotifyCutFinish();
}

void RenderExporter2::Release() {
  if (!dispatcher_) {
    LOG(1) << "RenderExporter2 release met null";
    return;
  }
  // The thread is stopped before its dispatcher is released. Clearing the pointer afterwards makes
  // a second Release return early and satisfies the check in the destructor.
  dispatcher_->Stop();
  dispatcher_->Release();
  dispatcher_.reset();
  LOG(1) << "RenderExporter2 release ~~~~";
}

// Does nothing when no chain was built, so an export that fails during set-up can still go through
// the same notify methods.
void RenderExporter2::Finish() {
  if (!firstFilter_) return;
  LOG(1) << " filter finish start ";
  firstFilter_->End();
  LOG(1) << " filter finish end ";
}

void RenderExporter2::NotifyError(const FErrorPtr& err) {
  CHECK(err != kWrexNoError) << " not error but notify";
  // The transition cache is notified before the chain is ended, so a stage waiting on it is woken
  // first.
  if (endCutCacheMgr_) endCutCacheMgr_->NotifyCutFinish();
  Finish();
  // A writer that could not start is what failed the export; what failed after it follows from that.
  const FErrorPtr started = mediaWriteFilter_ ? mediaWriteFilter_->StartError() : kWrexNoError;
  // The start error is read after Finish and wins over the one passed in. If the loop reports
  // error B but the writer had failed to start with error A, the notifier gets A.
  ReportFailure(started != kWrexNoError ? started : err);
}

void RenderExporter2::ReportFailure(const FErrorPtr& err) {
  LOG(3) << " renderExport2 notify err " << err->code << " domain " << err->domain << " desc " << err->description;
  notifier_->onFailure(err);
}

// The chain is ended before the callback, so the listener hears of the cancel only after End has
// returned.
void RenderExporter2::NotifyCancel() {
  LOG(1) << " NotifyCancel ";
  Finish();
  notifier_->onCancel();
}

void RenderExporter2::NotifyInterrupt() {
  LOG(1) << " NotifyInterrupt ";
  Finish();
  notifier_->onInterrupt();
}

// Informational only: the chain keeps running and the export still ends through another callback.
void RenderExporter2::NotifyInfo(int type, const std::string& domain, const std::string& description) {
  LOG(3) << " renderExport2 notify info " << type << " domain " << domain << " desc " << description;
  notifier_->onInfo(type, domain, description);
}

// The swap happens under the lock, so Cancel and Interrupt see either the old reader or the new
// one. Dropping the old one may run its destructor, which would hold them up if done while locked.
void RenderExporter2::SetReader(const std::shared_ptr<MediaFrameReader>& reader) {
  std::shared_ptr<MediaFrameReader> old;
  {
    std::lock_guard<std::mutex> lock(filterMutex_);
    old = std::move(reader_);
    reader_ = reader;
    // An interrupt or cancel that came before this reader existed reaches it now.
    if (reader_ && (interrupted_.load() || cancelled_.load())) reader_->Interrupt();
  }
  // The previous reader is released outside the lock.
  old.reset();
}

// Hands out a shared reference, so the caller's reader stays alive even if SetReader replaces it
// meanwhile.
std::shared_ptr<MediaFrameReader> RenderExporter2::Reader() {
  std::lock_guard<std::mutex> lock(filterMutex_);
  return reader_;
}

void RenderExporter2::SetFirstFilter(const std::shared_ptr<ExportFilter<InputUnit>>& filter) {
  std::lock_guard<std::mutex> lock(filterMutex_);
  firstFilter_ = filter;
  // A cancel that came while the chain was being built reaches the whole chain now.
  if (firstFilter_ && cancelled_.load()) firstFilter_->FilterCancel();
}

// Only the pointer copy is locked. Holding the mutex during Filter would keep Cancel from reaching
// a chain that is blocked in that very call. A chain head must be installed, as the pointer is not
// tested.
FErrorPtr RenderExporter2::SendToFirstFilter(const UnitPtr& unit) {
  std::shared_ptr<ExportFilter<InputUnit>> first;
  {
    std::lock_guard<std::mutex> lock(filterMutex_);
    first = firstFilter_;
  }
  return first->Filter(unit);
}

FErrorPtr RenderExporter2::InitReader(const ClipPtr& clip, bool hardwareDecode) {
  PerformanceTrackingObj timer("InitReader");
  CHECK(clip != nullptr) << "InitReader but clip null? ";
  if (clip->IsFileClip()) {
    auto reader = std::make_shared<MediaFrameReader>(clip->GetUrls(), clip->mediaPartSize_);
    // The reader is owned by the engine, so the listener never outlives it.
    RenderExporter2* self = this;
    // A raw pointer is captured because a shared one would form a cycle of engine, reader and
    // listener. Hardware decoding reports nothing; software decoding reports type 0 for H.264 and
    // 1 for HEVC, and other codecs stay silent.
    reader->SetVideoDecoderListener([self](const zor::VideoDecoderInfo& info) {
      if (info.hwaccel) return;
      if (info.codecId == AV_CODEC_ID_H264) {
        LOG(1) << "exporter2 message : switchToSoftwareDecodeH264";
        self->NotifyInfo(0, kWrexErrorDomain, "");
      } else if (info.codecId == AV_CODEC_ID_HEVC) {
        LOG(1) << "exporter2 message : switchToSoftwareDecodeH265";
        self->NotifyInfo(1, kWrexErrorDomain, "");
      }
    });
    if (videoDecodeSettingCallBack_) reader->SetConfigurationVideoDecodeSettingCallBack(videoDecodeSettingCallBack_);
    // The reader is published before Prepare and the seek, so Cancel or Interrupt can reach it
    // during both.
    SetReader(reader);
    FErrorPtr err = reader->Prepare(clip->silent_, asyncDecode_, hardwareDecode);
    if (err != kWrexNoError) return err;
    double startMs = clip->GetStartTimeMs();
    // With an incoming transition, reading begins at the extended start so that the head has
    // frames to blend. That start can lie before the source: -120 ms becomes 0, while 400 ms stays
    // 400.
    if (clip->HasPrevCut()) startMs = std::max(0.0, clip->GetExtendedStartSrcTimeMs());
    err = reader->SeekToAdjustTime(startMs, true);
    if (err != kWrexNoError) return err;
    if (asyncDecode_) reader->StartAsync();
    return kWrexNoError;
  }
  // An image has no file timeline: the frame rate and total duration describe the reader, and no
  // seek follows. The first Prepare argument, where a file clip passes its silent flag, is fixed
  // to true.
  if (clip->IsImageClip()) {
    auto reader = std::make_shared<MediaFrameReader>(videoFramerate_, clip->GetTotalSrcDurationMs(),
                                                     clip->mediaPartSize_);
    SetReader(reader);
    return reader->Prepare(true, asyncDecode_, true);
  }
  CHECK(false) << " clip neither video nor image " << clip->GetClipType();
  return kWrexNoError;
}

}  // namespace wrex
