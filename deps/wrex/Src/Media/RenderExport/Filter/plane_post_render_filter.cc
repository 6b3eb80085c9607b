/*
 * Runs a renderer between two filters using three lines of work: the filter's tasks, a render
 * queue and an output thread. A unit's metadata is put in renderInfoList_ before the unit is
 * posted for rendering. The renderer's callback passes the picture to the output thread, which
 * joins it with the oldest entry and calls the next filter. This pairing relies on one output per
 * unit, in input order. The list also limits the units in flight, and clip end waits until it is
 * empty and the last unit has been handed on.
 */
#include "plane_post_render_filter.h"

#include <iomanip>

#include "llog.h"

namespace wrex {

namespace {
constexpr size_t kMaxPlaneRenderInfos = 3;
}

PlanePostRenderFilter::PlanePostRenderFilter(const std::shared_ptr<frender::PlanePostRender>& render,
                                             int queueCapacity)
    : ExportFilter<OutputUnit>(true, queueCapacity, "PlanePostRenderFilter"), render_(render) {
  CHECK(render_ != nullptr) << " render null";
  renderQueue_ = std::make_unique<GuardedQueue>(2, "PlanePostRenderFilter");
  // The next filter runs on the output thread and not inside the renderer's callback. After an
  // error, rendered pictures are dropped here.
  render_->renderOutputCallback_ = [this](const std::shared_ptr<zor::MediaSample>& sample, bool isCutscene) {
    if (Error()) return;
    nextFilterThread_->Push(std::make_shared<OutputUnit>(sample, isCutscene));
  };
  nextFilterThread_ = std::make_unique<UnitOutputThread>([this](const auto& unit) { return PassOn(unit); });
}

PlanePostRenderFilter::~PlanePostRenderFilter() {
  WaitAllTasks();
  // End has not run the renderer's shutdown, so it is released here instead.
  if (!renderEnded_.load()) {
    // The renderer's GL resources belong to the render thread.
    renderQueue_->Post([this] {
      renderEnded_.store(true);
      render_->Deinit();
    });
    renderQueue_->Wait();
  }
  nextFilterThread_->StopAndJoin();
  // The callback captures this, and the renderer is shared and may outlive the filter.
  render_->renderOutputCallback_ = nullptr;
}

void PlanePostRenderFilter::Fail(const FErrorPtr& error) {
  if (error == kWrexNoError) return;
  SetError(error);
  // Waiters test the error under this mutex, so notifying with it held cannot slip between their
  // test and their sleep.
  std::lock_guard<std::mutex> lock(infoMutex_);
  renderInfoSpaceCondition_.notify_all();
  renderClipEndCondition_.notify_all();
}

FErrorPtr PlanePostRenderFilter::Start() {
  CHECK(nextFilter_ != nullptr) << "PlanePostRenderFilter start but no nextFilter ";
  RunTask([this] {
    renderQueue_->Post([this] {
      // Once renderEnded_ is set on this queue, render tasks that come later return without
      // touching the renderer.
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

FErrorPtr PlanePostRenderFilter::FilterClipStart(int clipIndex) {
  CHECK(nextFilter_ != nullptr) << "PlanePostRenderFilter FilterClipStart but no nextFilter ";
  if (auto error = Error()) return error;
  RunTask([this, clipIndex] {
    renderQueue_->Post([this, clipIndex] {
      if (renderEnded_.load()) {
        LOG(3) << "cancel?  FilterClipStart after end clip Index" << clipIndex;
        return;
      }
      Fail(render_->ClipStart(clipIndex));
    });
    std::lock_guard<std::mutex> lock(infoMutex_);
    // Entries left from an earlier clip would be joined to the wrong pictures, so they are removed
    // and a waiting producer is woken.
    if (!renderInfoList_.empty()) {
      LOG(3) << " clip " << clipIndex << " render info list not empty but " << renderInfoList_.size();
      renderInfoList_.clear();
      renderInfoSpaceCondition_.notify_all();
    }
    SetError(nextFilter_->FilterClipStart(clipIndex));
  });
  ResetTimeCheck();
  return kWrexNoError;
}

FErrorPtr PlanePostRenderFilter::Filter(const std::shared_ptr<OutputUnit>& unit) {
  if (auto error = Error()) return error;
  if (!IsNotCancelled()) return kWrexNoError;
  RunTask([this, unit] { UnitTask(unit); });
  return kWrexNoError;
}

void PlanePostRenderFilter::UnitTask(const std::shared_ptr<OutputUnit>& unit) {
  if (Error() || !IsNotCancelled()) return;
  if (!renderClipStart_.load()) renderClipStart_.store(true);
  auto info = std::make_shared<PlanePostRenderFilterInfo>();
  // The changes go to a copy, so the sample the renderer reads keeps its own rotation, pixel
  // aspect and mirroring.
  info->meta = std::make_shared<zor::MediaSampleMeta>(*unit->sample_->meta);
  info->meta->rotation = 0.0;
  info->meta->pixelAspect = 1.0;
  info->meta->mirrored = false;
  info->meta->auxFlag = false;
  {
    std::unique_lock<std::mutex> lock(infoMutex_);
    // The entry goes in first and the wait follows. With the limit of 3, a fourth entry is stored,
    // but its unit is posted only when an output has removed an entry, or not at all after a
    // cancel.
    renderInfoList_.push_back(info);
    renderInfoSpaceCondition_.wait(
        lock, [this] { return renderInfoList_.size() <= kMaxPlaneRenderInfos || Error() || !IsNotCancelled(); });
  }
  if (!IsNotCancelled()) return;
  renderQueue_->Post([this, unit] {
    if (!IsNotCancelled()) return;
    if (renderEnded_.load()) {
      LOG(3) << std::fixed << std::setprecision(6) << "cancel?  render unit start after end clip index "
             << double(unit->sample_->meta->cutsceneClipIndex);
      return;
    }
    Fail(render_->RenderUnit(unit));
  });
}

bool PlanePostRenderFilter::PassOn(const std::shared_ptr<OutputUnit>& unit) {
  auto error = NextFilterInternal(unit);
  if (!error) return true;
  SetError(error);
  LOG(3) << " video render next filter error";
  std::lock_guard<std::mutex> lock(infoMutex_);
  // No more outputs will take these entries, so they are cleared and the flag is lowered to let
  // the producer and a waiting FilterClipEnd go on.
  if (!renderInfoList_.empty()) {
    LOG(3) << " clear to avoid full ,rest render info " << renderInfoList_.size();
    renderInfoList_.clear();
  }
  renderClipStart_.store(false);
  renderInfoSpaceCondition_.notify_all();
  renderClipEndCondition_.notify_all();
  return false;
}

FErrorPtr PlanePostRenderFilter::NextFilterInternal(const std::shared_ptr<OutputUnit>& unit) {
  if (auto error = Error()) return error;
  if (unit->isCutscene_) LOG(3) << " output cutscene in plane post render?";
  {
    std::lock_guard<std::mutex> lock(infoMutex_);
    if (!renderInfoList_.empty()) {
      const auto info = renderInfoList_.front();
      unit->insertInfo_ = info->insertInfo;
      unit->frameInsertCnt_ = info->frameInsertCnt;
      unit->renderFlag_ = info->preFrameInsert;
      // The rendered sample takes over the metadata saved when its unit came in.
      unit->sample_->meta = info->meta;
      renderInfoList_.pop_front();
      renderInfoSpaceCondition_.notify_all();
    } else {
      LOG(3) << " plane post NextFilterInternal but renderInfoList_ empty";
    }
  }
  // A cancelled export hands nothing more on.
  FErrorPtr result = kWrexNoError;
  if (IsNotCancelled()) result = nextFilter_->Filter(unit);
  {
    std::lock_guard<std::mutex> lock(infoMutex_);
    if (renderInfoList_.empty()) {
      renderClipStart_.store(false);
      renderClipEndCondition_.notify_all();
    }
  }
  return result;
}

FErrorPtr PlanePostRenderFilter::FilterClipEnd(int clipIndex) {
  CHECK(nextFilter_ != nullptr) << "PlanePostRenderFilter FilterClipEnd but no nextFilter ";
  if (auto error = Error()) return error;
  RunTask([this, clipIndex] {
    if (Error()) return;
    renderQueue_->Post([this, clipIndex] {
      if (renderEnded_.load()) {
        LOG(3) << "cancel?  FilterClipEnd after end clip Index" << clipIndex;
        return;
      }
      Fail(render_->ClipEnd(clipIndex));
    });
    renderQueue_->Wait();
  });
  // Every unit of the clip has been queued and rendered once the base queue is idle;
  // then only the output thread may still hold units of it.
  WaitAllTasks();
  {
    std::unique_lock<std::mutex> lock(infoMutex_);
    // An error or a cancel also ends the wait, since outputs may then stop coming.
    renderClipEndCondition_.wait(
        lock, [this] { return (renderInfoList_.empty() && !renderClipStart_.load()) || Error() || !IsNotCancelled(); });
    if (!renderInfoList_.empty())
      LOG(3) << " plane renderInfoCondition_ over render size " << renderInfoList_.size();
  }
  if (auto error = Error()) return error;
  // Called directly after the wait, so the next filter has received the clip's units before it
  // sees the clip end.
  if (auto error = nextFilter_->FilterClipEnd(clipIndex)) {
    SetError(error);
    return error;
  }
  WaitAllTasks();
  return kWrexNoError;
}

FErrorPtr PlanePostRenderFilter::End() {
  LOG(1) << " PlanePostRenderFilter::End ";
  RunTask([this] {
    // Posted renders finish first, then the renderer ends on its own queue. The output thread is
    // joined before the next filter's End, so no unit can reach that filter afterwards.
    renderQueue_->Wait();
    renderQueue_->Post([this] {
      renderEnded_.store(true);
      Fail(render_->End());
    });
    renderQueue_->Wait();
    nextFilterThread_->StopAndJoin();
    if (nextFilter_) SetError(nextFilter_->End());
  });
  WaitAllTasks();
  return kWrexNoError;
}

void PlanePostRenderFilter::FilterCancel() {
  ExportFilter<OutputUnit>::FilterCancel();
  if (nextFilter_) nextFilter_->FilterCancel();
  // The cancel state is tested under this mutex by both waits, so it is held while they are woken.
  std::lock_guard<std::mutex> lock(infoMutex_);
  renderInfoSpaceCondition_.notify_all();
  renderClipEndCondition_.notify_all();
}

}  // namespace wrex
