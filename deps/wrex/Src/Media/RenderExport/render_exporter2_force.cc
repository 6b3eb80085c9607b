// Gaps of clips whose nominal frame rate is below the real one: copies of a
// neighbouring video frame and silent audio frames fill them.
#include <iomanip>
#include <list>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "Audio/audio_export.h"
#include "Filter/export_filter.h"
#include "asset/media_asset_track.h"
#include "av_toolbox/frame_util.h"
#include "compare.h"
#include "llog.h"
#include "pts_handle.h"
#include "render_exporter2.h"

namespace wrex {

// Fills the holes in a clip's stream with made-up units. Both methods take the unit just read,
// list the times missing since the previous one, or back to the clip start when there is none, and
// build a unit for each time. Video copies go straight into the filter chain, while silent audio
// joins audioCacheList_. lastVideoDecUnit_ and lastAudioPts_ carry the state between calls, so
// units must arrive in time order and a unit's fillers are made before the unit itself is passed
// on.
#define FIXED std::fixed << std::setprecision(6)

namespace {

constexpr AVRational kNanoBase{1, 1000000000};

// Goes through whole nanoseconds, and av_rescale_q then rounds to the nearest tick: 21.333333 ms
// becomes 21333333 ns, which is 1023.99998 ticks of 1/48000 and so 1024.
int64_t ForceMsToPts(double ms, AVRational timeBase) {
  return av_rescale_q(static_cast<int64_t>(ms * 1000000), kNanoBase, timeBase);
}

double ForcePtsToMs(int64_t pts, AVRational timeBase) {
  return static_cast<double>(av_rescale_q(pts, timeBase, kNanoBase)) / 1000000;
}

}  // namespace

// A null unit marks the end of the clip's video and just drops the remembered unit.
FErrorPtr RenderExporter2::ForceAddVideoFrame(const ClipPtr& clip, const UnitPtr& unit) {
  if (!unit) {
    if (!lastVideoDecUnit_)
      LOG(3) << FIXED << " first ForceAddVideoFrame error lastVideoDecUnit_ and input unit null clip index "
             << clip->GetClipIndex() << " endSrcTimeMs " << clip->GetExtendedStartSrcTimeMs();
    lastVideoDecUnit_.reset();
    return kWrexNoError;
  }
  const double endSrcMs = unit->samples_.front()->meta->srcTimeMs;
  const double step = clip->GetInputFrameIntervalMs();
  std::list<double> missing;
  if (lastVideoDecUnit_) {
    // A copy where a whole picture is missing: a picture shown late by less than half a step fills no slot.
    for (double t = lastVideoDecUnit_->samples_.front()->meta->srcTimeMs + step; less(t, endSrcMs - step / 2);
         t += step)
      missing.push_back(t);
  } else {
    // With no earlier unit the gap is walked backwards from the first picture, and push_front
    // keeps the list ascending. The 2 ms of slack let a slot just before the clip start still
    // count.
    const double limit = clip->GetStartTimeMs() - 2;
    for (double t = endSrcMs - step; greate(t, limit); t -= step) {
      LOG(1) << FIXED << " force add front newSrcTimeMs " << t;
      missing.push_front(t);
    }
  }
  // A gap in the middle repeats the picture before it; a gap at the front can repeat just the
  // first picture.
  const UnitPtr& model = lastVideoDecUnit_ ? lastVideoDecUnit_ : unit;
  for (double t : missing) {
    std::vector<SamplePtr> samples;
    samples.push_back(std::make_shared<zor::MediaSample>(model->samples_.front()->frame));
    *samples.front()->meta = *model->samples_.front()->meta;
    if (model->samples_.size() == 2) samples.push_back(std::make_shared<zor::MediaSample>(model->samples_[1]->frame));
    auto copy = std::make_shared<InputUnit>(samples, nullptr);
    SetSrcProgressTime(samples.front(), t);
    // The media time is the source time while ptsHandle_ works on the unit, as for units from the
    // reader; the mapped output time replaces it afterwards.
    SetMediaTime(samples.front(), t);
    ptsHandle_->Handle(copy);
    double media = 0;
    clip->MapSrcTimeToMediaTime(t, media);
    SetMediaTime(samples.front(), media);
    copy->limitMediaTimeMs_ = media - clip->GetStartMediaTimeMs() - clip->GetFirstFrameMediaTime();
    FErrorPtr err = SendToFirstFilter(copy);
    if (err != kWrexNoError) return err;
  }
  lastVideoDecUnit_ = unit;
  return kWrexNoError;
}

FErrorPtr RenderExporter2::ForceAddAudioFrame(const ClipPtr& clip, const UnitPtr& unit) {
  if (!clipHasAudio_ || !audioExport_ || !clipAudioTrack_) {
    LOG(3) << " audio export null error when force add audio clipHasAudio_ " << clipHasAudio_;
    return kWrexNoError;
  }
  const AVRational timeBase = clipAudioTrack_->timeBase;
  if (!unit) {
    if (lastAudioPts_ == -1) {
      const double endSrcMs = clip->GetExtendedStartSrcTimeMs();
      LOG(3) << FIXED << " first ForceAddAudioFrame error last audio and input unit null clip index "
             << clip->GetClipIndex() << " endSrcTimeMs " << endSrcMs << " endPts " << ForceMsToPts(endSrcMs, timeBase);
    }
    return kWrexNoError;
  }
  const int64_t endPts = ForceMsToPts(unit->samples_.front()->meta->srcTimeMs, timeBase);
  std::list<int64_t> missing;
  // The pts of the last real unit is the anchor, and -1 means none yet. With the last at 0 and the
  // unit at 3072, 1024 and 2048 are filled, and 3072 is past the bound of 2560.
  if (lastAudioPts_ != -1) {
    // Every whole frame missing from the one after the last: a few samples late are no gap.
    for (int64_t p = lastAudioPts_ + 1024; p < endPts - 512; p += 1024) missing.push_back(p);
  } else {
    const int64_t startPts = ForceMsToPts(clip->GetStartTimeMs(), timeBase);
    for (int64_t p = GetPts(unit->samples_.front()) - 1024; p > startPts; p -= 1024) missing.push_front(p);
  }
  for (int64_t p : missing) {
    const double srcMs = ForcePtsToMs(p, timeBase);
    auto frame = zor::NewAudioFrame(clipAudioTrack_->channelLayout, clipAudioTrack_->sampleRate, 1024,
                                    static_cast<AVSampleFormat>(clipAudioTrack_->format));
    frame->pts = p;
    auto sample = std::make_shared<zor::MediaSample>(frame);
    auto silent = std::make_shared<InputUnit>(std::vector<SamplePtr>{sample}, nullptr);
    SetSrcTime(sample, srcMs);
    SetSrcProgressTime(sample, srcMs);
    SetMediaTime(sample, srcMs);
    ptsHandle_->Handle(silent);
    double media = 0;
    clip->MapSrcTimeToMediaTime(srcMs, media);
    // Audio mapped past the clip's cut is pinned to the cut's end.
    if (clip->IsMediaExceed(media, "audio")) media = clip->GetCutEndMediaTimeMs();
    silent->SetMediaTimeMs(media);
    // AudioPass appends the real unit after this call, so the queue stays in time order.
    audioCacheList_.push_back(silent);
  }
  lastAudioPts_ = GetPts(unit->samples_.front());
  return kWrexNoError;
}

}  // namespace wrex
