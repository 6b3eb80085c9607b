// The export loop of one clip: samples from the clip's reader become units
// with output times; video goes into the chain, audio waits for the video.
#include <iomanip>
#include <sstream>

#include "Audio/audio_export.h"
#include "Cutscene/cutscene_cache_mgr.h"
#include "Filter/block_denoise_filter.h"
#include "Filter/media_write_filter.h"
#include "Filter/original_frame_insert_filter.h"
#include "Filter/original_repeat_frame_filter.h"
#include "Filter/render_frame_insert_filter.h"
#include "Filter/video_render_filter.h"
#include "Reader/media_frame_reader.h"
#include "asset/media_asset_track.h"
#include "compare.h"
#include "llog.h"
#include "pts_handle.h"
#include "render_exporter2.h"

namespace wrex {

// Runs one clip from its first sample to its last. LoopExport prepares the callbacks and per-clip
// state through SetUpClipLoop, then pulls samples and hands each to VideoPass or AudioPass until
// both streams have reached the clip end. Video is mapped to output time, repeated at the head or
// tail of a transition where needed, and sent into the filter chain; audio is queued and written
// from the queue. The render filter calls back into OnUpdateInputUnit, which settles the output
// time and the transition role of a unit, so the callbacks must be in place before the first
// sample.
#define FIXED std::fixed << std::setprecision(6)

namespace {

// What a pass tells LoopExport: kContinue and kSkip both go on to the next sample, kEnd leaves the
// clip without an error, and kError returns the error the pass has stored in err.
enum Pass { kContinue = 0, kSkip = 1, kEnd = 2, kError = 3 };

std::string DumpMeta(const std::shared_ptr<zor::MediaSampleMeta>& m) {
  std::ostringstream o;
  o << std::fixed << std::setprecision(6) << " meta time clip " << m->cutsceneClipIndex << " meta src " << m->srcTimeMs
    << " src progress " << m->srcProgressTimeMs << " media " << m->mediaTimeMs << " segment ("
    << m->srcIdxTimed.segmentIndex << "," << m->srcIdxTimed.timeMs << ") seg clip src " << m->srcIdxTimed.clipTimeMs
    << " rotate " << m->rotation;
  return o.str();
}

// Gives null for a clip that is not a file clip, so callers test the pointer before they use
// file-clip settings.
ExporterFileClip2* AsFileClip(const RenderExporter2::ClipPtr& clip) {
  return clip->IsFileClip() ? dynamic_cast<ExporterFileClip2*>(clip.get()) : nullptr;
}

}  // namespace

// Clears what the previous clip left behind. Counters, end flags and last-seen times belong to one
// clip, and a stale one would make the first samples of the next clip look late or already
// finished.
void RenderExporter2::LoopReset(int c) {
  renderCutOutFrame_.store(0);
  renderCutFrame_.store(0);
  clipFirstFrameSeen_ = false;
  postFrameCount_ = 0;
  if (!audioCacheList_.empty()) {
    LOG(1) << " old clip " << c - 1 << " cache audio not written size " << audioCacheList_.size();
    audioCacheList_.clear();
  }
  videoReachEnd_ = 0;
  audioReachEnd_ = 0;
  {
    // The rotation callback installed by PerformStart appends to this list under the same mutex.
    std::lock_guard<std::mutex> lock(spatialInfoMutex_);
    if (!audioRenderSpatialInfoList_.empty()) {
      LOG(3) << "error clip " << c << " audioRenderSpatialInfoList_ not empy size " << audioRenderSpatialInfoList_.size();
      audioRenderSpatialInfoList_.clear();
    }
  }
  lastVideoMeta_ = std::make_shared<zor::MediaSampleMeta>();
  lastAudioMeta_ = std::make_shared<zor::MediaSampleMeta>();
  lastVideoDecUnit_.reset();
  // -1 tells ForceAddAudioFrame that no audio unit of this clip has been seen, so it measures the
  // gap from the clip start.
  lastAudioPts_ = -1;
}

FErrorPtr RenderExporter2::NextSample(std::vector<SamplePtr>& samples) {
  FErrorPtr err = reader_->NextSample(samples);
  // A difference between the two times is logged but the samples are still passed on unchanged.
  if (!samples.empty() && notEqual(samples.front()->meta->srcTimeMs, samples.front()->meta->srcProgressTimeMs))
    LOG(3) << FIXED << " src and progress mismatch (" << samples.front()->meta->srcTimeMs
           << " != " << samples.front()->meta->srcProgressTimeMs;
  return err;
}

void RenderExporter2::ReportProgress(double p) {
  // A value that does not exceed the last reported one is dropped, so units that arrive out of
  // order cause no callback.
  if (!greate(p, lastProgress_)) return;
  // Values from 1.01 up are reported as 1.0, while a small overshoot such as 1.005 goes through as
  // it is.
  lastProgress_ = greateEqual(p, 1.01) ? 1.0 : p;
  notifier_->onProgress(lastProgress_);
}

// Called by the render filter for a unit about to be rendered. It sets the output time and then
// cutType_: 1 for the range that leads into the clip's own transition, 2 for a frame blended with
// the previous clip's cached end, 0 for a plain frame. The result is false on every path.
bool RenderExporter2::OnUpdateInputUnit(const ClipPtr& clip, const UnitPtr& unit) {
  double m = 0;
  // A repeated head frame carries its own output time, and a rebuilt frame carries one relative to
  // the first frame. A negative value means the field is unset, and then the source progress time
  // is mapped.
  if (greateEqual(unit->repeatHeadMediaMs_, 0.))
    m = unit->repeatHeadMediaMs_;
  else if (greateEqual(unit->rebuildMediaTimeMs_, 0.))
    m = clip->GetFirstFrameMediaTime() + unit->rebuildMediaTimeMs_ + clip->GetStartMediaTimeMs();
  else
    clip->MapSrcTimeToMediaTime(unit->samples_.front()->meta->srcProgressTimeMs, m);
  if (clip->IsMediaExceed(m, "video")) m = clip->GetCutEndMediaTimeMs();
  unit->SetMediaTimeMs(m);
  if (!unit->IsVideo()) return false;
  // Progress counts the end of the frame: a frame at 900 ms lasting 100 ms in a 2000 ms export
  // gives 0.5.
  const double p = (m + videoFrameDurationMs_) / outputDurationMs_;
  const bool dashboard = static_cast<bool>(onGetDashboard_);
  if (clip->IsCutPrev(m)) {
    unit->renderFlag_ = true;
    unit->cutType_ = 1;
    return false;
  }
  const int index = clip->GetClipIndex();
  // The media time lies in the previous clip's transition and cached end frames exist to blend
  // with.
  if (endCutCacheSize_.load() > 0 && clip->IsPrevCutNext(m)) {
    if (unit->discard_) {
      LOG(3) << FIXED << " video render met discard video media time " << m;
      return false;
    }
    // A motion blur non-target unit is not counted and still takes part in the transition. For
    // other units a refused count means no transition slot is left, and the unit falls back to a
    // plain frame.
    if (!unit->IsMotionblurNonTarget() && !IncreaseCutseneCnt(0, "normal")) {
      if (endCutCacheSize_.load() > 0)
        LOG(2) << " clip index  " << index << " has cutscene reset size " << endCutCacheSize_.load()
               << " may meet frame insert ";
      unit->cutType_ = 0;
      if (dashboard) unit->renderFlag_ = true;
      ReportProgress(p);
      return false;
    }
    ReportProgress(p);
    unit->renderFlag_ = true;
    unit->cutType_ = 2;
    return false;
  }
  int type = 0;
  // The time is already past the transition, but fewer frames were counted than are cached. With
  // 15 cached and renderCutFrame_ at 14, this frame can still be rendered as a transition frame so
  // that the count is made up.
  if (renderCutWorkaround_ && endCutCacheSize_.load() > 0 && renderCutFrame_.load() < endCutCacheSize_.load()) {
    if (unit->IsMotionblurNonTarget()) {
      LOG(2) << " non-target: media time non-cutscene frame but clip index  " << index
             << " still need render cut renderCutFrame_ " << renderCutFrame_.load() << " cutscene reset size "
             << endCutCacheSize_.load();
      unit->renderFlag_ = true;
      type = 2;
    } else if (IncreaseCutseneCnt(0, "workaround")) {
      LOG(2) << " media time non-cutscene frame but clip index  " << index
             << " workaround to render cut renderCutFrame_ " << renderCutFrame_.load() << " cutscene reset size "
             << endCutCacheSize_.load();
      unit->renderFlag_ = true;
      type = 2;
    } else {
      LOG(3) << " media time non-cutscene frame but clip index  " << index << " work around error ";
    }
  }
  unit->cutType_ = type;
  if (dashboard) unit->renderFlag_ = true;
  ReportProgress(p);
  return false;
}

// Rebinds filters that outlive a clip to the new one. The callbacks hold their own copy of the
// clip pointer, which keeps the clip alive until they are replaced. prevClip is null for the first
// clip.
FErrorPtr RenderExporter2::SetUpClipLoop(const ClipPtr& prevClip, const ClipPtr& clip) {
  const int index = clip->GetClipIndex();
  LoopReset(index);
  clipRepeatCutHead_.store(clip->GetPrevCutRepeatHeadSrcMs() != -1);
  auto* fileClip = AsFileClip(clip);
  hasRepeatInterval_ = false;
  if (originalRepeatFrameFilter_) {
    if (fileClip && fileClip->rebuildInterval_ > 0) {
      originalRepeatFrameFilter_->SetRepeatFrameInterval(fileClip->rebuildInterval_);
      hasRepeatInterval_ = true;
    } else {
      // The filter is shared by all clips, so -1 replaces an interval set for an earlier one.
      originalRepeatFrameFilter_->SetRepeatFrameInterval(-1);
    }
  }
  if (clip->GetFrameCount() > 0) {
    renderFrameInsertFilter_->onPostFrameCntExceed_ = [this, clip]() {
      // n is the count before this frame: with a frame count of 100, the 101st call has n = 100
      // and is the first to be logged. The callback just counts and logs, since it returns false
      // either way.
      const int n = postFrameCount_++;
      if (n >= clip->GetFrameCount())
        LOG(3) << "discard: postFrameCntExceed clip index " << clip->GetClipIndex() << " cnt " << postFrameCount_
               << " clip->GetFrameCount() " << clip->GetFrameCount();
      return false;
    };
  }
  bool hasDenoise = false;
  if (blockDenoiseFilter_) {
    // Clips shorter than 350 ms get no denoising; both kinds of data are set to null for this
    // index.
    if (clip->GetMediaDurationMs() < 350) {
      LOG(3) << FIXED << " not apply denose for duration too less clip index " << index << " less duration "
             << clip->GetMediaDurationMs();
      blockDenoiseFilter_->SetClipBlockDenoiseData(index, nullptr);
      blockDenoiseFilter_->SetClipSequenceDenoiseData(index, nullptr);
    } else {
      bool blockDone = false;
      // Block data takes precedence. Sequence data is asked for just when there is no block
      // callback or it delivered nothing, so the filter does not hold both kinds for one clip.
      if (onGetBlockDenoiseData_) {
        std::shared_ptr<ClipBlockDenoiseData> data;
        onGetBlockDenoiseData_(index, data);
        if (data) {
          auto track = reader_ ? reader_->GetVideoTrack() : nullptr;
          if (track) {
            data->fpsNum = track->avgFrameRate.num;
            data->fpsDen = track->avgFrameRate.den;
          } else {
            LOG(3) << "reader_->GetVideoTrack() null clip " << index;
            // Without a video track the rate falls back to 30000/1001, about 29.97 frames per
            // second.
            data->fpsNum = 30000;
            data->fpsDen = 1001;
          }
          blockDenoiseFilter_->SetClipBlockDenoiseData(index, data);
          blockDenoiseFilter_->SetClipSequenceDenoiseData(index, nullptr);
          hasDenoise = true;
          blockDone = true;
        } else {
          blockDenoiseFilter_->SetClipBlockDenoiseData(index, nullptr);
        }
      } else {
        LOG(3) << " workaround when onGetBlockDenoiseData_ null?";
        blockDenoiseFilter_->SetClipBlockDenoiseData(index, nullptr);
      }
      if (!blockDone) {
        if (OnGetSequenceDenoiseData_) {
          std::shared_ptr<ClipSequenceDenoiseData> data;
          OnGetSequenceDenoiseData_(index, data);
          if (!data) LOG(3) << "callback clipSequenceDenoiseData null? clip index " << index;
          blockDenoiseFilter_->SetClipSequenceDenoiseData(index, data);
          hasDenoise = true;
        } else {
          blockDenoiseFilter_->SetClipSequenceDenoiseData(index, nullptr);
        }
      }
    }
  }
  ptsHandle_->SetClipHasDenoise(index, hasDenoise);
  // The insert filter gets the dashboard callback just when no plane post-render exists and the
  // client supplied one; otherwise the callback of the previous clip is removed.
  if (planePostRender_ || !onGetDashboard_) {
    renderFrameInsertFilter_->SetOnGetDashboard(nullptr);
  } else {
    renderFrameInsertFilter_->SetOnGetDashboard(
        [this, index](double a, double b, double c, std::vector<unsigned char>& out) {
          return onGetDashboard_(index, a, b, c, out);
        });
  }
  videoRenderFilter_->onUpdateInputUnit_ = [this, clip](const UnitPtr& unit) { return OnUpdateInputUnit(clip, unit); };
  // Finished transition frames come back here and go straight to the writer, past the filters that
  // follow the render filter.
  videoRenderFilter_->onFilterCutsceneOutputUnit_ = [this](const std::shared_ptr<OutputUnit>& unit) {
    FErrorPtr err = mediaWriteFilter_->Filter(unit);
    const int out = ++renderCutOutFrame_;
    // Equality makes the notification fire once per clip, on the last expected frame: with 15
    // cached frames, on the 15th output. LoopReset sets the counter back to zero.
    if (out == endCutCacheSize_.load()) {
      if (endCutCacheMgr_) endCutCacheMgr_->NotifyCutFinish();
    } else if (out > endCutCacheSize_.load()) {
      LOG(3) << " render cut exceed " << out << " > " << endCutCacheSize_.load();
    }
    return err;
  };
  FErrorPtr err = SetUpTransitions(prevClip, clip);
  if (err != kWrexNoError) return err;
  // True once source progress has passed the clip's extended end or the repeated tail has been
  // started. The insert filters receive it for clips that need it and null for the others, which
  // also removes the previous clip's version.
  std::function<bool(double)> beyond = [clip](double srcProgressMs) {
    return greate(srcProgressMs, clip->GetExtendedEndSrcTimeMs()) || clip->IsCutsceneRepeatTailOver();
  };
  if (originalFrameInsertFilter_)
    originalFrameInsertFilter_->onSrcProgressExceed_ = clip->HasEndFreezeOrRepeat() ? beyond : nullptr;
  renderFrameInsertFilter_->onSrcProgressExceed_ = clip->HasEndFrameInsert() ? beyond : nullptr;
  return kWrexNoError;
}

// Returns no error on cancel or interrupt as well, so the caller has to look at the flags before
// it takes the result for success.
FErrorPtr RenderExporter2::LoopExport(const ClipPtr& prevClip, const ClipPtr& clip) {
  const int index = clip->GetClipIndex();
  // For an image clip the total source duration is the end; other clips stop at their extended
  // end.
  const double endSrcMs = clip->IsImageClip() ? clip->GetTotalSrcDurationMs() : clip->GetExtendedEndSrcTimeMs();
  FErrorPtr err = SetUpClipLoop(prevClip, clip);
  if (err != kWrexNoError) return err;
  auto* fileClip = AsFileClip(clip);
  const bool forceAdd = fileClip && fileClip->IsForceAddFrame();
  while (true) {
    if (cancelled_.load() || interrupted_.load()) return kWrexNoError;
    std::vector<SamplePtr> samples;
    err = NextSample(samples);
    if (err != kWrexNoError) return err;
    // An empty result without an error is the end of the stream, which can come before either
    // stream has reached the clip end.
    if (samples.empty()) {
      if (!clipFirstFrameSeen_) LOG(3) << " non frame but clip over ";
      std::ostringstream o;
      o << FIXED << " clip " << index << " decode eof  endExtenededSrcTimeMs " << endSrcMs << " last video meta "
        << DumpMeta(lastVideoMeta_);
      if (clipHasAudio_) o << " last audio meta " << DumpMeta(lastAudioMeta_);
      LOG(1) << o.str();
      return kWrexNoError;
    }
    auto unit = std::make_shared<InputUnit>(samples, nullptr);
    const double s = samples.front()->meta->srcTimeMs;
    int pass = kContinue;
    // Audio and video arrive mixed, so one stream reaching the end must not cut off the other.
    // With an end of 5000, video at 5005 sets its flag and is skipped, and the first audio at or
    // after 5000 then ends the clip. A clip without audio ends on the video alone.
    if (greateEqual(s, endSrcMs)) {
      if (unit->IsVideo()) {
        if (videoReachEnd_ == 0) {
          LOG(1) << FIXED << "video reach end clip[ " << index << "]  " << s << " endExtenededSrcTimeMs " << endSrcMs
                 << " last video meta " << DumpMeta(lastVideoMeta_);
          if (forceAdd) ForceAddVideoFrame(clip, nullptr);
          videoReachEnd_ = 1;
        }
        pass = (audioReachEnd_ == 1 || !clipHasAudio_) ? kEnd : kSkip;
      } else {
        if (audioReachEnd_ == 0) {
          std::ostringstream o;
          o << FIXED << "audio reach end clip[ " << index << "]  " << s << " endExtenededSrcTimeMs " << endSrcMs;
          if (clipHasAudio_) o << " last audio meta " << DumpMeta(lastAudioMeta_);
          LOG(1) << o.str();
          if (forceAdd) ForceAddAudioFrame(clip, nullptr);
          audioReachEnd_ = 1;
        }
        pass = videoReachEnd_ == 0 ? kSkip : kEnd;
      }
    } else {
      samples.front()->meta->cutsceneClipIndex = index;
      pass = unit->IsVideo() ? VideoPass(clip, unit, err) : AudioPass(clip, unit, err);
    }
    if (pass == kEnd) return kWrexNoError;
    if (pass == kError) return err;
  }
}

// Times a video unit and picks its way into the chain. The first frame's time has to be recorded
// before anything else, because the fillers for a gap and the unit's own limit time are computed
// from it.
int RenderExporter2::VideoPass(const ClipPtr& clip, const UnitPtr& unit, FErrorPtr& err) {
  const auto& vm = unit->samples_.front()->meta;
  // Both sides are times as the reader gave them: the copy into lastVideoMeta_ is taken before the
  // output time overwrites mediaTimeMs further down. Equal times count as duplicates and are
  // skipped.
  if (lessEqual(vm->mediaTimeMs, lastVideoMeta_->mediaTimeMs)) {
    LOG(3) << FIXED << " skip video that pts less than last " << vm->mediaTimeMs << " <= "
           << lastVideoMeta_->mediaTimeMs;
    return kSkip;
  }
  *lastVideoMeta_ = *vm;
  if (!clipFirstFrameSeen_) {
    clip->SetFirstFrameMediaTime(vm->srcTimeMs);
    clipFirstFrameSeen_ = true;
  }
  auto* fileClip = AsFileClip(clip);
  // Fillers are sent first, since they lie before this unit in time.
  if (fileClip && fileClip->IsForceAddFrame()) ForceAddVideoFrame(clip, unit);
  ptsHandle_->Handle(unit);
  double media = 0;
  clip->MapSrcTimeToMediaTime(vm->srcProgressTimeMs, media);
  vm->mediaTimeMs = media;
  // Output time relative to the clip's first frame: media 5100, clip start 5000 and first frame 20
  // give 80.
  unit->limitMediaTimeMs_ = media - clip->GetStartMediaTimeMs() - clip->GetFirstFrameMediaTime();
  // Discarded units and motion blur non-targets are no pictures to repeat, so they pass by the
  // head and tail handling and leave it for the next full frame.
  if (unit->discard_ || unit->IsMotionblurNonTarget()) {
    // sent as it is
  } else if (clip->GetPrevCutRepeatHeadSrcMs() != -1) {
    return RepeatHead(clip, unit, err);
  } else if (clip->IsCutRepeatTail() && greate(vm->srcProgressTimeMs, clip->GetTailSrcLimitMs())) {
    // The first frame past the tail limit starts the repeated tail; frames after it are skipped,
    // because the copies already fill their time.
    if (clip->IsCutsceneRepeatTailOver()) {
      LOG(3) << " IsCutsceneRepeatTailOver to skip cut clip index " << clip->GetClipIndex() << " meta time "
             << DumpMeta(vm);
      return kSkip;
    }
    return RepeatTail(clip, unit, err);
  }
  err = SendToFirstFilter(unit);
  return err != kWrexNoError ? kError : kContinue;
}

// Audio is not sent on directly. It is timed, appended to the queue, and then WriteCachedAudio
// decides what can be written; PerformStart flushes the rest at the clip end.
int RenderExporter2::AudioPass(const ClipPtr& clip, const UnitPtr& unit, FErrorPtr& err) {
  const auto& am = unit->samples_.front()->meta;
  if (lessEqual(am->mediaTimeMs, lastAudioMeta_->mediaTimeMs)) {
    LOG(3) << FIXED << " skip audio that pts less than last audio " << am->mediaTimeMs << " <= "
           << lastAudioMeta_->mediaTimeMs;
    return kSkip;
  }
  auto* fileClip = AsFileClip(clip);
  // Silent fillers enter the queue before the unit, which keeps it ordered by time.
  if (fileClip && fileClip->IsForceAddFrame()) ForceAddAudioFrame(clip, unit);
  ptsHandle_->Handle(unit);
  *lastAudioMeta_ = *am;
  double m = 0;
  clip->MapSrcTimeToMediaTime(am->srcProgressTimeMs, m);
  if (clip->IsMediaExceed(m, "audio")) m = clip->GetCutEndMediaTimeMs();
  unit->SetMediaTimeMs(m);
  audioCacheList_.push_back(unit);
  if (audioCacheList_.size() > 200) LOG(3) << " audio cache too much " << audioCacheList_.size();
  err = WriteCachedAudio(false);
  return err != kWrexNoError ? kError : kContinue;
}

// Covers the span between the transition's start and the clip's first frame. A single copy of that
// frame carries the list of all times at which it has to be shown, and the frame itself follows on
// its normal way.
int RenderExporter2::RepeatHead(const ClipPtr& clip, const UnitPtr& unit, FErrorPtr& err) {
  const int index = clip->GetClipIndex();
  const double p = unit->samples_.front()->meta->srcProgressTimeMs;
  const double allowance = clip->GetPrevCutRepeatHeadSrcMs();
  if (!(greateEqual(allowance, 0.) && lessEqual(p, allowance)))
    LOG(3) << FIXED << " error not repeat head for first frame clip " << index << " srcProgressMs " << p
           << " clip repeat head " << allowance;
  // Cleared at once so that the next frame takes the normal path in VideoPass.
  clip->ClearPrevCutRepeatHeadSrcMs();
  auto copy = std::make_shared<InputUnit>(unit);
  copy->frameInsertFlag_ = false;
  copy->insertInfo_.reset();
  LOG(1) << FIXED << " repeat head clip " << index << " src progress " << p;
  if (!cancelled_.load()) {
    // With slots at 0, 33.3, 66.7 and 100 and a first frame at 100, the copy is shown at 0, 33.3
    // and 66.7: the slot after 66.7 starts before 101, the one after 100 does not.
    for (int j = 0; !interrupted_.load() && !cancelled_.load(); ++j) {
      double t = 0, next = 0;
      clip->RepeatHeadSrcProgressTime(j, t);
      clip->RepeatHeadSrcProgressTime(j + 1, next);
      // A copy fills an output frame that ends by the first frame: a first frame that lies
      // within the copy's output frame (the kept one of a dropping speed) takes its place.
      if (!less(next, p + 1)) break;
      copy->repeatHeadSrcProgressMsList.push_back(t);
      // With a rebuild interval the output time comes from the repeat filter, which the copy
      // bypasses, so it is fetched here and moved to the clip's start. The two lists then run in
      // parallel.
      if (hasRepeatInterval_) {
        if (originalRepeatFrameFilter_)
          copy->repeatHeadMediaMsList.push_back(originalRepeatFrameFilter_->GetRebuildRepeatHead() +
                                                clip->GetStartMediaTimeMs());
        else
          LOG(3) << " no originalRepeatFrameFilter_ when hasRepeatInterval_ clip index " << index;
      }
    }
  }
  if (cancelled_.load() || interrupted_.load()) {
    LOG(3) << " cancel during repeat head clip index " << index;
    // kEnd carries no error; PerformStart sees the flag and reports the cancel or interrupt.
    return kEnd;
  }
  // The copy goes directly to the render filter, past the freeze and repeat filters, and ahead of
  // the original because its times are earlier.
  err = videoRenderFilter_->Filter(copy);
  if (err == kWrexNoError) err = SendToFirstFilter(unit);
  return err != kWrexNoError ? kError : kContinue;
}

// Sends the frame once as itself and then once more as a copy that lists the later times it must
// fill up to the extended end.
int RenderExporter2::RepeatTail(const ClipPtr& clip, const UnitPtr& unit, FErrorPtr& err) {
  const double p = unit->samples_.front()->meta->srcProgressTimeMs;
  // Set before sending, since the callbacks installed in SetUpClipLoop read this flag and
  // VideoPass uses it to skip the frames that follow.
  clip->SetCutsceneRepeatTailOver(true);
  err = SendToFirstFilter(unit);
  if (err != kWrexNoError) return kError;
  auto copy = std::make_shared<InputUnit>(unit);
  copy->frameInsertFlag_ = false;
  copy->insertInfo_.reset();
  copy->firstTailFrameMediaMs_ = clip->GetFirstFrameMediaTime() + clip->GetStartMediaTimeMs();
  double t = 0;
  // Counting starts at 1 because the frame's own time was covered by the unit already sent.
  for (int n = 1;; ++n) {
    if (cancelled_.load() || interrupted_.load()) break;
    // The list ends when the clip has no further tail time or the time reaches the extended end,
    // so the end itself is not filled.
    if (!clip->RepeatTailSrcTimeToSrcProgressTime(p, n, t) || !less(t, clip->GetExtendedEndSrcTimeMs())) {
      LOG(1) << FIXED << " repeat tail cut over nextSrcProgressMs " << t << " clip->GetExtendedEndSrcTimeMs() "
             << clip->GetExtendedEndSrcTimeMs() << " cutscene size "
             << (endCutCacheMgr_ ? endCutCacheMgr_->CacheSize() : 0);
      break;
    }
    copy->repeatHeadSrcProgressMsList.push_back(t);
  }
  if (cancelled_.load() || interrupted_.load()) {
    LOG(3) << " cancel during loop tail";
    // LoopExport checks the flags before it reads the next sample and leaves the clip there.
    return kSkip;
  }
  // The times travel in the same list that a repeated head uses; this flag marks them as a tail.
  copy->repeatTail_ = true;
  err = SendToFirstFilter(copy);
  return err != kWrexNoError ? kError : kContinue;
}

}  // namespace wrex
