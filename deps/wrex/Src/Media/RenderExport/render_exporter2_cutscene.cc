// Transitions between clips: the outgoing clip's tail frames and audio are
// cached, then blended with the incoming clip's head.
#include <iomanip>
#include <sstream>

#include "Audio/audio_export.h"
#include "Cutscene/cutscene_cache_mgr.h"
#include "Filter/render_frame_insert_filter.h"
#include "Filter/video_render_filter.h"
#include "compare.h"
#include "llog.h"
#include "render_exporter2.h"

namespace wrex {

#define FIXED std::fixed << std::setprecision(6)

// The orientation and aspect fields are reset on the sample's own metadata, so whoever else holds
// the sample sees the change. Without a cache the sample is neither altered nor stored.
void RenderExporter2::PushCutsceneCache(const SamplePtr& sample) {
  if (!endCutCacheMgr_) return;
  sample->meta->rotation = 0;
  sample->meta->pixelAspect = 1.0;
  sample->meta->mirrored = false;
  sample->meta->auxFlag = false;
  endCutCacheMgr_->PushCutPrev(sample);
}

// Counts a transition frame and tells whether it is within the number cached. With five cached
// frames, calls one to five return true and the sixth returns false, though it is still counted.
bool RenderExporter2::IncreaseCutseneCnt(int /*unused*/, const std::string& tag) {
  const int value = ++renderCutFrame_;
  if (value > endCutCacheSize_.load())
    LOG(3) << " render cut frame too much (" << value << " > " << endCutCacheSize_.load() << ")" << tag;
  return value <= endCutCacheSize_.load();
}

// Blocks until the transition cache reports that the cut is finished, then zeroes both counters
// for the next transition. When no frame was counted it returns without waiting and leaves the
// counters as they are.
void RenderExporter2::CheckRenderCutWait(int i, double mediaMs, const std::string& tag) {
  if (renderCutFrame_.load() < 1) {
    LOG(3) << " error chek render cut wait when renderCutFrame_ " << renderCutFrame_.load();
    return;
  }
  LOG(1) << FIXED << "wait prev cutscene render over prevIndex " << i - 1 << " nextIndex " << i << " mediaTimeMs "
         << mediaMs << " renderCutFrame_ " << renderCutFrame_.load() << " tag " << tag << " endCutCacheSize_ "
         << endCutCacheSize_.load();
  if (endCutCacheMgr_) endCutCacheMgr_->WaitCutFinish();
  if (renderCutFrame_.load() != endCutCacheSize_.load())
    LOG(3) << " error render cut frame " << renderCutFrame_.load() << " != " << endCutCacheSize_.load();
  renderCutFrame_.store(0);
  endCutCacheSize_.store(0);
}

FErrorPtr RenderExporter2::FilterCutScene(const UnitPtr& unit) {
  FErrorPtr r = videoRenderFilter_->Filter(unit);
  // The check comes after Filter, so the transition is closed only once the last cached frame has
  // been passed on. A Filter error is returned without closing it.
  if (endCutCacheMgr_ && endCutCacheMgr_->CacheEmpty()) {
    const int index = unit->samples_.front()->meta->cutsceneClipIndex;
    if (r != kWrexNoError) return r;
    return videoRenderFilter_->CutsceneEnd(index - 1, index);
  }
  return r;
}

// Wires up both ends of a clip: first its own tail, which is diverted into the caches, then its
// head, which is blended with what the previous clip left there. The hooks sit on stages shared by
// the clips, so hooks that do not apply are cleared.
FErrorPtr RenderExporter2::SetUpTransitions(const ClipPtr& prevClip, const ClipPtr& clip) {
  const int i = clip->GetClipIndex();
  if (greate(clip->cutDurationMediaMs_, 0.)) {
    // Cached audio belongs to the previous clip's tail. It is kept when this clip starts with a
    // transition and dropped otherwise, so that it cannot leak into a later one.
    if (!clip->HasPrevCut() && !audioCutCacheList_.empty()) {
      LOG(3) << "no prevcut but audioCutCacheList_ not empty " << audioCutCacheList_.size() << " clip index " << i;
      audioCutCacheList_.clear();
    }
    // Setting taken diverts a tail frame into the cache; frames before the transition leave it
    // untouched. The clip is held by shared pointer, so it lives as long as the hook.
    renderFrameInsertFilter_->onCutsceneCachePush_ = [this, clip](const SamplePtr& sample, bool& taken, bool&,
                                                                  bool&) {
      if (clip->IsCutPrev(GetMediaTime(sample))) {
        taken = true;
        PushCutsceneCache(sample);
      }
      return kWrexNoError;
    };
    if (audioExport_) {
      audioExport_->onPostRender_ = [this, clip](const SamplePtr& sample, bool& taken) {
        const double ms = GetMediaTime(sample);
        if (clip->IsCutPrev(ms)) {
          taken = true;
          audioCutCacheList_.push_back(sample);
          // Diverted blocks do not pass through WriteAudio, so the last audio time is advanced
          // here. SyncAudioToVideo then counts them as covered and adds no silence over them.
          lastAudioMediaMs_ = ms;
        }
        return kWrexNoError;
      };
    }
  } else {
    renderFrameInsertFilter_->onCutsceneCachePush_ = nullptr;
    if (audioExport_) audioExport_->onPostRender_ = nullptr;
  }

  if (!clip->HasPrevCut()) {
    endCutCacheSize_.store(0);
    renderFrameInsertFilter_->onPrevCutsceneRender_ = nullptr;
    if (audioExport_) audioExport_->onPrevCutsceneRender_ = nullptr;
    return kWrexNoError;
  }
  CHECK(i >= 1) << " cut scene next clip  " << i << " < 1";
  const double start = clip->GetPrevCutStartMediaTimeMs();
  const double end = clip->GetPrevCutEndMediaTimeMs();
  // A snapshot taken before any frame is popped. The live cache shrinks during blending, while
  // this number stays the target for the count of rendered frames.
  endCutCacheSize_.store(endCutCacheMgr_ ? endCutCacheMgr_->CacheSize() : 0);
  std::ostringstream fields;
  fields << FIXED << " next clip " << i << " prev cut start " << start << " end " << end
         << " startExtendedSrcTimeMs " << clip->GetExtendedStartSrcTimeMs() << " endCutCacheSize_ "
         << endCutCacheSize_.load() << " clipRepeatCutHead_ " << clipRepeatCutHead_.load();
  LOG(1) << " prev clip index " << i - 1 << fields.str();
  if (endCutCacheSize_.load() == 0) {
    LOG(1) << " error endcutcache empty prev clip index " << i - 1 << fields.str();
    renderFrameInsertFilter_->onPrevCutsceneRender_ = nullptr;
    return kWrexNoError;
  }
  // The render filter has to know the transition's span before the hook below can send it the
  // first pair.
  FErrorPtr err = videoRenderFilter_->CutsceneStart(i - 1, i, start, end);
  if (err != kWrexNoError) return err;
  // Each incoming frame takes one cached frame and is blended with it. The first frame to find the
  // cache empty is not taken; it waits until the transition renders are done. That wait normally
  // resets the cached size to 0, so later frames pass without waiting.
  renderFrameInsertFilter_->onPrevCutsceneRender_ = [this, i](const SamplePtr& sample, bool& taken, bool&, bool&) {
    SamplePtr cached;
    FErrorPtr e = endCutCacheMgr_->PopCutPrev(cached);
    if (e != kWrexNoError) return e;
    taken = cached != nullptr;
    if (taken) {
      auto unit = std::make_shared<InputUnit>(std::vector<SamplePtr>{sample}, cached);
      unit->SetCutsceneClipIndex(i - 1);
      e = FilterCutScene(unit);
      if (e != kWrexNoError) return e;
    }
    if (endCutCacheSize_.load() > 0 && !taken) CheckRenderCutWait(i, GetMediaTime(sample), "SetPrevCutsceneRenderOut");
    return kWrexNoError;
  };
  if (!audioExport_) return kWrexNoError;
  if (audioCutCacheList_.empty()) {
    // A silent outgoing clip leaves nothing to cross-fade.
    LOG(3) << " audioCutCacheList_ empty, audio transition skipped clip index " << i;
    audioExport_->onPrevCutsceneRender_ = nullptr;
    return kWrexNoError;
  }
  const double oldest = GetMediaTime(audioCutCacheList_.front());
  const double newest = GetMediaTime(audioCutCacheList_.back());
  // The fades span the cached audio. The last audio time is the newest cached block's, so the
  // block after it would open the fades only once the transition is over.
  const double startMs = oldest;
  if (less(lastAudioMediaMs_, 0.))
    LOG(3) << FIXED << "clip has prev cut clip index " << i << " but error negative  lastAudioMediaMs_ "
           << lastAudioMediaMs_;
  // Measured from the start of the oldest block to the start of the newest. Blocks at 1000, 1020
  // and 1040 ms give a start of 1 s and a duration of 0.04 s, as StartTransform is called with
  // seconds.
  const double durationMs = newest - oldest;
  LOG(1) << FIXED << "audio cut front ms " << oldest << " last + duration " << lastAudioMediaMs_ + audioFrameDurationMs_
         << " startS " << startMs / 1000 << " durationS " << durationMs / 1000;
  audioExport_->StartTransform(prevClip->GetClipIndex(), i, prevClip->volume_, clip->volume_, startMs / 1000,
                               durationMs / 1000);
  // Pairs each incoming block with the cached block that matches it in time. Say blocks last 20
  // ms, the cache holds 100 and 120, and 130 comes in: 100 ends more than 1 ms before 130 and is
  // mixed with silence, then 120 is paired with the incoming block.
  audioExport_->onPrevCutsceneRender_ = [this, i](const SamplePtr& y, bool& taken) {
    const double a = GetMediaTime(y);
    while (!audioCutCacheList_.empty()) {
      SamplePtr f = audioCutCacheList_.front();
      const double fMs = GetMediaTime(f);
      if (less(fMs + audioFrameDurationMs_ + 1, a)) {
        // The silent partner carries the cached block's own time, so outgoing audio with no
        // incoming counterpart still goes through the fade instead of being lost.
        auto unit = std::make_shared<InputUnit>(std::vector<SamplePtr>{audioExport_->NewSilentSample(fMs, i)}, f);
        unit->SetCutsceneClipIndex(i - 1);
        FErrorPtr e = FilterAudioCutscene(unit);
        if (e != kWrexNoError) return e;
        audioCutCacheList_.pop_front();
        continue;
      }
      const double newestMs = GetMediaTime(audioCutCacheList_.back());
      if (less(newestMs + audioFrameDurationMs_ + 1, a))
        LOG(3) << FIXED << " audioCutCacheList_ end media time too less " << newestMs << " <audioMediaTimeMs>" << a;
      audioCutCacheList_.pop_front();
      taken = true;
      auto unit = std::make_shared<InputUnit>(std::vector<SamplePtr>{y}, f);
      unit->SetCutsceneClipIndex(i - 1);
      return FilterAudioCutscene(unit);
    }
    // With the cache used up, the incoming block is left to the caller. The transform is ended
    // first and whatever it still yields is written before this hook returns.
    taken = false;
    FErrorPtr e = audioExport_->EndTransform(i - 1, i);
    if (e != kWrexNoError) return e;
    return WriteAudio();
  };
  return kWrexNoError;
}

}  // namespace wrex
