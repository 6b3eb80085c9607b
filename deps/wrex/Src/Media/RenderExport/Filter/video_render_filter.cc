/*
 * Takes input units in, has the renderer draw them and passes each result on together with the
 * bookkeeping recorded when its unit was dispatched. A plain unit goes from Filter through
 * DispatchUnit to a worker task that prepares it, then to renderQueue_; a transition unit goes
 * through cutsceneQueue_ straight to renderQueue_. The renderer's callback pushes each picture to
 * one of two output threads, where NextFilterInternal pairs it with the oldest recorded info. That
 * pairing is by order alone, so the info lists, guarded by infoMutex_, must grow in the order the
 * units are rendered. Errors raised on any of these threads are kept with SetError and come back
 * from a later call.
 */
#include "video_render_filter.h"

#include <iomanip>
#include <utility>

#include "llog.h"

namespace wrex {

namespace {
// A dispatcher waits for room once this many infos are outstanding.
constexpr size_t kMaxVideoRenderInfos = 4;
}  // namespace

VideoRenderFilter::VideoRenderFilter(const std::shared_ptr<frender::RenderExporter2Render>& render, int queueCapacity)
    : ExportFilter<InputUnit>(true, queueCapacity, "VideoRenderFilter"), render_(render) {
  // The callback below is installed on this renderer and several methods call it unchecked, so a
  // null one stops here.
  CHECK(render_ != nullptr) << " render null";
  renderQueue_ = std::make_unique<GuardedQueue>(2, "VideoRenderFilterRender");
  cutsceneQueue_ = std::make_unique<GuardedQueue>(2, "VideoRenderFilterDispatchCutscene");
  render_->renderOutputCallback_ = [this](const std::shared_ptr<zor::MediaSample>& sample, bool isCutscene) {
    // After an error the picture is dropped, because PassOn may already have cleared the infos it
    // would be matched with and ended its output thread.
    if (Error()) return;
    auto unit = std::make_shared<OutputUnit>(sample, isCutscene);
    (isCutscene ? nextFilterCutsceneThread_ : nextFilterThread_)->Push(unit);
  };
  nextFilterThread_ = std::make_unique<UnitOutputThread>([this](const auto& unit) { return PassOn(unit, false); });
  nextFilterCutsceneThread_ =
      std::make_unique<UnitOutputThread>([this](const auto& unit) { return PassOn(unit, true); });
}

// The order matters. Transition tasks post to the render queue, so their queue is emptied first,
// then the worker's tasks; only then is Deinit posted, with nothing left to follow it. The output
// threads are joined after the last picture can have been pushed. The callback is removed at the
// end because the renderer is shared and may outlive this object, whose `this` the callback holds.
VideoRenderFilter::~VideoRenderFilter() {
  cutsceneQueue_->Wait();
  WaitAllTasks();
  // End has already set renderEnded_ and ended the renderer, so after a normal End this step is
  // skipped.
  if (!renderEnded_.load()) {
    // The renderer's GL resources belong to the render thread.
    renderQueue_->Post([this] {
      // Set on the render queue itself, as in End, so that a render task which finds it false runs
      // wholly before the renderer goes down.
      renderEnded_.store(true);
      render_->Deinit();
    });
    renderQueue_->Wait();
  }
  StopOutputThreads();
  render_->renderOutputCallback_ = nullptr;
}

// Gives the meta that is attached to the rendered picture, with orientation, mirroring and pixel
// aspect set to neutral. The renderer's input receives a separate copy with the original values,
// so these resets do not affect how the picture is drawn.
std::shared_ptr<zor::MediaSampleMeta> VideoRenderFilter::InfoMeta(const zor::MediaSampleMeta& meta) {
  auto copy = std::make_shared<zor::MediaSampleMeta>(meta);
  copy->rotation = 0.0;
  copy->pixelAspect = 1.0;
  copy->mirrored = false;
  copy->auxFlag = false;
  return copy;
}

void VideoRenderFilter::Fail(const FErrorPtr& error) {
  if (error == kWrexNoError) return;
  SetError(error);
  // The error is stored before the lock is taken. A waiter holds infoMutex_ while it tests its
  // condition, so it either sees the error or is already asleep when the notify comes; without the
  // lock the wake-up could fall between the two. The mutex is not recursive, so Fail must not be
  // called with it held.
  std::lock_guard<std::mutex> lock(infoMutex_);
  renderInfoSpaceCondition_.notify_all();
  renderCutInfoSpaceCondition_.notify_all();
  renderClipEndCondition_.notify_all();
}

FErrorPtr VideoRenderFilter::Start() {
  CHECK(nextFilter_ != nullptr) << "VideoRenderFilter start but no nextFilter ";
  // The start runs as a worker task, so a failure of the renderer or of the next filter is not in
  // the return value but is seen by later calls through Error().
  RunTask([this] {
    renderQueue_->Post([this] {
      if (renderEnded_.load()) {
        LOG(3) << "cancel? render start after end clip Index";
        return;
      }
      Fail(render_->Start());
    });
    Fail(nextFilter_->Start());
  });
  return kWrexNoError;
}

// Called before the clip's first unit. The renderer and the next filter are both told of the clip
// inside one worker task, which keeps that ahead of the PrepareUnit tasks of the clip's units.
FErrorPtr VideoRenderFilter::FilterClipStart(int clipIndex) {
  CHECK(nextFilter_ != nullptr) << "VideoRenderFilter FilterClipStart but no nextFilter ";
  if (auto error = Error()) return error;
  // Leftovers are looked for here, on the dispatching thread: the units of the new
  // clip record their infos on it right after this call, before the worker runs
  // the clip-start task.
  {
    std::lock_guard<std::mutex> lock(infoMutex_);
    if (!renderInfoList_.empty()) {
      LOG(3) << " clip " << clipIndex << " render info list not empty but " << renderInfoList_.size();
      // An info left from the previous clip would be paired with the first picture of this one and
      // shift every later pairing by one.
      renderInfoList_.clear();
      renderInfoSpaceCondition_.notify_all();
    }
  }
  RunTask([this, clipIndex] {
    renderQueue_->Post([this, clipIndex] {
      if (renderEnded_.load()) {
        LOG(3) << "cancel?  FilterClipStart after end clip Index" << clipIndex;
        return;
      }
      Fail(render_->ClipStart(clipIndex));
    });
    if (auto error = nextFilter_->FilterClipStart(clipIndex)) {
      SetError(error);
      return;
    }
    // The renderer's clip start is complete before a unit of the clip is prepared.
    renderQueue_->Wait();
  });
  ResetTimeCheck();
  return kWrexNoError;
}

// Sorts a unit onto its road: discarded units are ignored, transition units go to cutsceneQueue_,
// and the rest are dispatched on the calling thread, which can block there while the info list is
// full.
FErrorPtr VideoRenderFilter::Filter(const std::shared_ptr<InputUnit>& unit) {
  if (unit->discard_) return kWrexNoError;
  if (auto error = Error()) return error;
  if (unit->HasCutscene()) {
    cutsceneQueue_->Post([this, unit] { DispatchCutsceneUnit(unit); });
    return kWrexNoError;
  }
  if (!unit->repeatHeadSrcProgressMsList.empty()) {
    // The lists are moved out and then cleared, since a moved-from list has no guaranteed content
    // and the same unit is handed to UpdateInputUnit and DispatchUnit on each round.
    std::list<double> progress = std::move(unit->repeatHeadSrcProgressMsList);
    std::list<double> media = std::move(unit->repeatHeadMediaMsList);
    unit->repeatHeadSrcProgressMsList.clear();
    unit->repeatHeadMediaMsList.clear();
    if (!media.empty())
      CHECK(progress.size() == media.size())
          << " error head src/media size mismatch " << progress.size() << " != " << media.size();
    // Only the first round sends the real frames. With progress entries 0, 33 and 66 the unit is
    // dispatched three times: once with its frames, then twice with a single frameless sample,
    // each time with its own info and time.
    bool first = true;
    while (!progress.empty()) {
      unit->SetProgressSrcTimeMs(progress.front());
      progress.pop_front();
      if (!media.empty()) {
        // The entry is a media time of the whole export, which the engine takes as it is.
        unit->rebuildMediaTimeMs_ = media.front();
        unit->repeatHeadMediaMs_ = media.front();
        media.pop_front();
      }
      // Must come before the dispatch: DispatchUnit copies the unit's meta, so whatever the engine
      // changes here is included, while a later change would miss this round.
      UpdateInputUnit(unit);
      DispatchUnit(unit, first);
      first = false;
    }
    return kWrexNoError;
  }
  UpdateInputUnit(unit);
  DispatchUnit(unit, true);
  return kWrexNoError;
}

// Everything taken from the unit's meta is copied before this returns, because Filter changes the
// same unit for its next repeat while the worker may still be busy with this one. The unit needs
// at least one sample, and the first must have a meta.
void VideoRenderFilter::DispatchUnit(const std::shared_ptr<InputUnit>& unit, bool render) {
  if (!IsNotCancelled()) return;
  const auto& meta = *unit->samples_.front()->meta;
  // Of a motion-blur group only the target unit records an info; the others are sent to the
  // renderer without one, so they must not yield a picture of their own.
  if (!unit->motionBlur_ || unit->motionBlur_->isTarget) {
    renderClipNormalStart_.store(true);
    auto info = std::make_shared<RenderFilterInfo>();
    info->frameInsertCnt = unit->frameInsertCnt_;
    info->preFrameInsert = unit->renderFlag_;
    info->insertInfo = unit->insertInfo_;
    info->meta = InfoMeta(meta);
    std::unique_lock<std::mutex> lock(infoMutex_);
    // The info is added before the wait, so the limit counts this unit too. With a limit of 4,
    // three units pass at once and the fourth holds its caller until an output thread takes an
    // info; its own rendering is queued only after that.
    renderInfoList_.push_back(info);
    renderInfoSpaceCondition_.wait(
        lock, [this] { return renderInfoList_.size() < kMaxVideoRenderInfos || Error() || !IsNotCancelled(); });
  }
  std::vector<std::shared_ptr<zor::MediaSample>> samples;
  if (render) {
    for (const auto& s : unit->samples_) samples.push_back(std::make_shared<zor::MediaSample>(s->frame));
  } else {
    // A repeat carries a sample with a null frame, which still needs to exist because the meta is
    // attached to the first sample.
    samples.push_back(std::make_shared<zor::MediaSample>(std::shared_ptr<AVFrame>()));
  }
  samples.front()->meta = std::make_shared<zor::MediaSampleMeta>(meta);
  auto input = std::make_shared<RenderInput>(samples, unit->renderFlag_, false, unit->cutType_, unit->motionBlur_,
                                             nullptr);
  // After a cancel the units still queued are skipped at each step.
  RunTask([this, input] {
    if (Error() || !IsNotCancelled()) return;
    // Without a frame there is nothing to prepare, yet the unit still goes to the render queue so
    // that its place in the order, and its recorded info, are used.
    if (!input->noFrame_) {
      if (auto error = render_->PrepareUnit(input)) {
        Fail(error);
        return;
      }
    }
    if (!IsNotCancelled()) return;
    renderQueue_->Post([this, input] {
      if (!IsNotCancelled()) return;
      if (renderEnded_.load()) {
        LOG(3) << "cancel?  render unit start after end clip index " << input->samples_.front()->meta->cutsceneClipIndex;
        return;
      }
      Fail(render_->RenderUnit(input));
    });
  });
}

// Runs on cutsceneQueue_, so waiting for room here holds up that queue rather than the worker. It
// has no PrepareUnit step and posts directly to the render queue.
void VideoRenderFilter::DispatchCutsceneUnit(const std::shared_ptr<InputUnit>& unit) {
  if (Error() || !IsNotCancelled()) return;
  renderClipCutStart_.store(true);
  // Done before InfoMeta copies the meta, so that the recorded info carries the time of the
  // transition sample.
  unit->UpdateMediaTimeMs(unit->GetCutsceneSample()->meta->mediaTimeMs);
  auto info = std::make_shared<RenderCutFilterInfo>();
  info->meta = InfoMeta(*unit->samples_.front()->meta);
  {
    std::unique_lock<std::mutex> lock(infoMutex_);
    renderCutInfoList_.push_back(info);
    renderCutInfoSpaceCondition_.wait(lock, [this] {
      return renderCutInfoList_.size() < kMaxVideoRenderInfos || Error() || !IsNotCancelled();
    });
  }
  std::vector<std::shared_ptr<zor::MediaSample>> samples;
  for (const auto& s : unit->samples_) samples.push_back(std::make_shared<zor::MediaSample>(s->frame));
  samples.front()->meta = std::make_shared<zor::MediaSampleMeta>(*unit->samples_.front()->meta);
  auto input = std::make_shared<RenderInput>(samples, unit->renderFlag_, unit->frameInsertFlag_, unit->cutType_,
                                             unit->motionBlur_, unit->GetCutsceneSample());
  renderQueue_->Post([this, input] {
    if (!IsNotCancelled()) return;
    if (renderEnded_.load()) {
      LOG(3) << " cancel? render cutscene unit after end clip index " << input->samples_.front()->meta->cutsceneClipIndex;
      return;
    }
    Fail(render_->RenderCutsceneUnit(input));
  });
}

// Posted to the queue that also dispatches the transition units, so it keeps its place before
// them. Leftover infos are removed there for the same reason as in FilterClipStart: they would be
// paired with the wrong pictures.
FErrorPtr VideoRenderFilter::CutsceneStart(int prevClipIndex, int nextClipIndex, double cutStartMs, double cutEndMs) {
  if (auto error = Error()) return error;
  cutsceneQueue_->Post([=] {
    renderQueue_->Post([=] {
      if (renderEnded_.load()) {
        LOG(3) << "cancel?  render cutscene start after end prevClipIndex " << prevClipIndex << " nextClipIndex "
               << nextClipIndex;
        return;
      }
      Fail(render_->CutsceneStart(prevClipIndex, nextClipIndex, cutStartMs, cutEndMs));
    });
    std::lock_guard<std::mutex> lock(infoMutex_);
    if (!renderCutInfoList_.empty()) {
      LOG(3) << " prevClipIndex " << prevClipIndex << " nextClipIndex " << nextClipIndex
             << " render cut info list not empty but " << renderCutInfoList_.size();
      renderCutInfoList_.clear();
      renderCutInfoSpaceCondition_.notify_all();
      ClearStartFlagsIfIdle();
    }
  });
  return kWrexNoError;
}

FErrorPtr VideoRenderFilter::CutsceneEnd(int prevClipIndex, int nextClipIndex) {
  if (auto error = Error()) return error;
  cutsceneQueue_->Post([=] {
    // Lets the transition units already posted finish before the renderer is told that the
    // transition ends.
    renderQueue_->Wait();
    renderQueue_->Post([=] {
      if (renderEnded_.load()) {
        LOG(3) << "cancel?  render cutscene end after end prevClipIndex " << prevClipIndex << " nextClipIndex "
               << nextClipIndex;
        return;
      }
      Fail(render_->CutsceneEnd(prevClipIndex, nextClipIndex));
    });
    renderQueue_->Wait();
  });
  // Blocks the caller until the renderer has finished the transition. A failure inside is kept by
  // Fail and not returned from this call.
  cutsceneQueue_->Wait();
  return kWrexNoError;
}

void VideoRenderFilter::ClearStartFlagsIfIdle() {
  if (renderInfoList_.empty() && renderCutInfoList_.empty()) {
    renderClipNormalStart_.store(false);
    renderClipCutStart_.store(false);
    renderClipEndCondition_.notify_all();
  }
}

// On failure the remaining infos of this road are dropped, since no output will take them any more
// and a dispatcher would wait for room. Both start flags are cleared as well, which releases
// FilterClipEnd.
bool VideoRenderFilter::PassOn(const std::shared_ptr<OutputUnit>& unit, bool cutscene) {
  auto error = NextFilterInternal(unit);
  if (!error) return true;
  SetError(error);
  LOG(3) << (cutscene ? " video render next filter cutscene error" : " video render next filter error");
  std::lock_guard<std::mutex> lock(infoMutex_);
  if (cutscene && !renderCutInfoList_.empty()) {
    LOG(3) << " clear to avoid full ,rest render cut info " << renderCutInfoList_.size();
    renderCutInfoList_.clear();
  } else if (!cutscene && !renderInfoList_.empty()) {
    LOG(3) << " clear to avoid full ,rest render info " << renderInfoList_.size();
    renderInfoList_.clear();
  }
  renderClipNormalStart_.store(false);
  renderClipCutStart_.store(false);
  renderInfoSpaceCondition_.notify_all();
  renderCutInfoSpaceCondition_.notify_all();
  renderClipEndCondition_.notify_all();
  return false;
}

FErrorPtr VideoRenderFilter::NextFilterInternal(const std::shared_ptr<OutputUnit>& unit) {
  if (auto error = Error()) return error;
  FErrorPtr result;
  if (unit->isCutscene_) {
    {
      std::lock_guard<std::mutex> lock(infoMutex_);
      if (!renderCutInfoList_.empty()) {
        // The oldest info belongs to this picture, as pictures come out in the order their units
        // were dispatched.
        unit->sample_->meta = renderCutInfoList_.front()->meta;
        renderCutInfoList_.pop_front();
        renderCutInfoSpaceCondition_.notify_all();
      } else {
        LOG(3) << " output cut size exceed but renderCutInfoList_ empty";
      }
    }
    // A cancelled export hands nothing more on.
    if (IsNotCancelled()) result = FilterCutsceneOutputUnit(unit);
  } else {
    {
      // The lock covers just the pairing and is released before the hand-on, which can take long;
      // dispatchers need the mutex meanwhile to add infos.
      std::lock_guard<std::mutex> lock(infoMutex_);
      if (!renderInfoList_.empty()) {
        const auto info = renderInfoList_.front();
        unit->insertInfo_ = info->insertInfo;
        unit->frameInsertCnt_ = info->frameInsertCnt;
        unit->renderFlag_ = info->preFrameInsert;
        unit->sample_->meta = info->meta;
        renderInfoList_.pop_front();
        renderInfoSpaceCondition_.notify_all();
      } else {
        LOG(3) << " NextFilterInternal but renderInfoList_ empty";
      }
    }
    if (IsNotCancelled()) result = nextFilter_->Filter(unit);
  }
  std::lock_guard<std::mutex> lock(infoMutex_);
  // Done after the unit has been handed on, not when its info is taken. Between the two the list
  // may already be empty, and the flag still being set is what keeps FilterClipEnd waiting for the
  // last picture.
  ClearStartFlagsIfIdle();
  return result;
}

// Blocks until the clip is rendered and passed on, and only then ends it in the next filter, which
// therefore gets every unit of the clip before its end unless an error or a cancel cuts the wait
// short.
FErrorPtr VideoRenderFilter::FilterClipEnd(int clipIndex) {
  CHECK(nextFilter_ != nullptr) << "VideoRenderFilter FilterClipEnd but no nextFilter ";
  if (auto error = Error()) return error;
  RunTask([this, clipIndex] {
    if (Error()) return;
    renderQueue_->Wait();
    renderQueue_->Post([this, clipIndex] {
      if (renderEnded_.load()) {
        LOG(3) << "cancel?  FilterClipEnd after end clip Index" << clipIndex;
        return;
      }
      Fail(render_->ClipEnd(clipIndex));
    });
    renderQueue_->Wait();
  });
  // Once the worker and the transition queue are idle every frame of the clip is
  // rendered; then only the output threads may still hold some.
  WaitAllTasks();
  cutsceneQueue_->Wait();
  {
    std::unique_lock<std::mutex> lock(infoMutex_);
    renderClipEndCondition_.wait(lock, [this] {
      return (renderInfoList_.empty() && renderCutInfoList_.empty() && !renderClipNormalStart_.load() &&
              !renderClipCutStart_.load()) ||
             Error() || !IsNotCancelled();
    });
    // Infos can remain here when the wait ended through an error or a cancel.
    if (!renderInfoList_.empty() || !renderCutInfoList_.empty())
      LOG(3) << " renderInfoCondition_ over cut size " << renderCutInfoList_.size() << " render size "
             << renderInfoList_.size();
  }
  if (auto error = Error()) return error;
  if (auto error = nextFilter_->FilterClipEnd(clipIndex)) {
    SetError(error);
    return error;
  }
  WaitAllTasks();
  return kWrexNoError;
}

FErrorPtr VideoRenderFilter::End() {
  LOG(1) << " VideoRenderFilter::End ";
  cutsceneQueue_->Wait();
  RunTask([this] {
    renderQueue_->Wait();
    renderQueue_->Post([this] {
      // Set before the renderer's End, so later render tasks return early and the destructor does
      // not end the renderer again.
      renderEnded_.store(true);
      Fail(render_->End());
    });
    renderQueue_->Wait();
    // The threads are joined before the next filter's End, so no unit can reach it afterwards.
    StopOutputThreads();
    if (nextFilter_) SetError(nextFilter_->End());
  });
  WaitAllTasks();
  return kWrexNoError;
}

void VideoRenderFilter::StopOutputThreads() {
  nextFilterThread_->StopAndJoin();
  nextFilterCutsceneThread_->StopAndJoin();
}

void VideoRenderFilter::FilterCancel() {
  ExportFilter<InputUnit>::FilterCancel();
  if (nextFilter_) nextFilter_->FilterCancel();
  // The renderer stops inside the unit it is drawing; the waits here end.
  render_->Cancel();
  // The notifies come after the cancel calls and under the lock, so a dispatcher about to sleep
  // cannot miss them.
  std::lock_guard<std::mutex> lock(infoMutex_);
  renderInfoSpaceCondition_.notify_all();
  renderCutInfoSpaceCondition_.notify_all();
  renderClipEndCondition_.notify_all();
}

}  // namespace wrex
