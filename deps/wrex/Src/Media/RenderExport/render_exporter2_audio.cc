// The engine's audio path: decoded audio goes through the audio export and the
// mixed blocks straight to the write filter, never ahead of the written video.
#include <iomanip>
#include <vector>

#include "Audio/audio_export.h"
#include "Filter/media_write_filter.h"
#include "compare.h"
#include "llog.h"
#include "render_exporter2.h"
#include "render_output_base.h"

namespace wrex {

// Left without parentheses on purpose of use: it expands in the middle of a stream chain, and the
// two manipulators cannot be combined on their own.
#define FIXED std::fixed << std::setprecision(6)

void RenderExporter2::SetAudioStages(const std::shared_ptr<AudioExport>& audioExport,
                                     const std::shared_ptr<MediaWriteFilter>& writeFilter,
                                     double audioFrameDurationMs) {
  audioExport_ = audioExport;
  mediaWriteFilter_ = writeFilter;
  audioFrameDurationMs_ = audioFrameDurationMs;
}

// One call may write no block or several. The last audio time moves only after the write filter
// has accepted a block, so after an error it still names the last accepted one, and the remaining
// blocks are not sent.
FErrorPtr RenderExporter2::WriteAudio() {
  std::vector<SamplePtr> blocks;
  audioExport_->GetMixedSample(blocks);
  for (const auto& block : blocks) {
    // Read before the hand-over: the write thread turns the block's time into the file's.
    const double mediaMs = GetMediaTime(block);
    FErrorPtr err = mediaWriteFilter_->Filter(std::make_shared<OutputUnit>(block, false));
    if (err != kWrexNoError) return err;
    lastAudioMediaMs_ = mediaMs;
  }
  return kWrexNoError;
}

FErrorPtr RenderExporter2::FilterAudioInternal(const UnitPtr& unit) {
  FErrorPtr err = audioExport_->SendMediaSample(unit->samples_.front());
  if (err != kWrexNoError) return err;
  return WriteAudio();
}

FErrorPtr RenderExporter2::FilterAudioCutscene(const UnitPtr& unit) {
  FErrorPtr err = audioExport_->SendTransform(unit);
  if (err != kWrexNoError) return err;
  return WriteAudio();
}

// Releases cached audio up to the written video time. With video at 100 ms and blocks at 64, 96
// and 128, the first two go out and 128 waits. Before any video is written the time is negative
// and nothing moves, unless flush is set, which empties the list regardless of time.
FErrorPtr RenderExporter2::WriteCachedAudio(bool flush) {
  const double videoMs = mediaWriteFilter_->VideoMs();
  if (!flush && videoMs < 0) return kWrexNoError;
  while (!audioCacheList_.empty()) {
    const UnitPtr& front = audioCacheList_.front();
    if (!flush && !lessEqual(GetMediaTime(front->samples_.front()), videoMs)) break;
    FErrorPtr err = FilterAudioInternal(front);
    if (err != kWrexNoError) return err;
    // Popped only after success: front is a reference into the list, and a block that failed stays
    // cached.
    audioCacheList_.pop_front();
  }
  return kWrexNoError;
}

// Fills the gap after audioMs with silent blocks and leaves audioMs at the start of the last one.
// From 100 to 200 ms with 20 ms blocks it adds 120, 140, 160 and 180 and returns 180. A negative
// audioMs means no audio yet, so a block at 0 comes first, unless the end lies within about one
// block; then nothing is added and audioMs becomes the end.
FErrorPtr RenderExporter2::ComplementAudio(int clipIndex, double& audioMs, double endAudioMs, double dur) {
  double t = audioMs;
  if (less(t, 0.)) {
    if (less(endAudioMs, 1 + dur)) {
      audioMs = endAudioMs;
      return kWrexNoError;
    }
    LOG(1) << " complement to add first silent audio 0";
    FErrorPtr err = audioExport_->SendSilentSample(0, clipIndex);
    if (err == kWrexNoError) err = WriteAudio();
    if (err != kWrexNoError) return err;
    t = 0;
  }
  // The duration must be above zero, or t would never reach the end. The 1 ms margin avoids an
  // extra block when rounding leaves t just short of the end.
  while (true) {
    t += dur;
    if (!less(t + 1, endAudioMs)) {
      audioMs = t - dur;
      return kWrexNoError;
    }
    LOG(1) << FIXED << " complement to add silent audio clipIndex " << clipIndex << " audioMs " << t
           << " audioDurationMs " << dur << " endAudioMs " << endAudioMs;
    FErrorPtr err = audioExport_->SendSilentSample(t, clipIndex);
    if (err == kWrexNoError) err = WriteAudio();
    if (err != kWrexNoError) return err;
  }
}

FErrorPtr RenderExporter2::SyncAudioToVideo(int clipIndex) {
  const double videoMs = mediaWriteFilter_->VideoMs();
  const double audioMs = mediaWriteFilter_->AudioMs();
  if (greate(audioMs, videoMs))
    LOG(3) << FIXED << " SyncAudioToVideo last audio written large than video " << audioMs << " > " << videoMs;
  // Padding starts from the later of the written time and the time handed to the writer, which may
  // lag on its own thread. With 460 written, 480 handed over and video at 600, it starts after
  // 480, so no block is doubled.
  double start = audioMs;
  if (less(audioMs, lastAudioMediaMs_)) {
    LOG(3) << FIXED << " SyncAudioToVideo but error last audio written less than last write " << audioMs << " < "
           << lastAudioMediaMs_;
    start = lastAudioMediaMs_;
  }
  return ComplementAudio(clipIndex, start, videoMs, audioFrameDurationMs_);
}

// Pads the cached transition audio in place and sends nothing. With audioMs 100, 20 ms blocks,
// cached 160 and 180 and an end of 240, it puts 120 and 140 in front, 200 and 220 behind, and sets
// audioMs to 220. Gaps between cached blocks are left alone.
FErrorPtr RenderExporter2::ComplementAudioCutCache(int clipIndex, double& audioMs, double endMs, double dur) {
  // With an empty cache the end stands in for the first block, so the front loop covers the whole
  // span.
  const double firstMs = audioCutCacheList_.empty() ? endMs : GetMediaTime(audioCutCacheList_.front());
  if (greate(audioMs - dur - 1, endMs))
    LOG(3) << FIXED << " ComplementAudioCutCache but start audio greater than end " << audioMs << " > " << endMs
           << " audioCutCacheList_ size " << audioCutCacheList_.size();
  if (audioCutCacheList_.empty() && equal(audioMs, endMs))
    LOG(3) << FIXED << " ComplementAudioCutCache but audioCutCacheList_ empty when start audio equal than end "
           << audioMs << " > " << endMs;
  std::list<SamplePtr> front;
  double t = audioMs;
  if (less(t, 0.)) {
    LOG(1) << FIXED << " ComplementAudioCutCache but audioMs negative " << t;
    // No silence fits before a first block this early: at 10 ms with 20 ms blocks the method
    // returns 10 and also skips the padding at the tail.
    if (less(firstMs + 1, dur)) {
      LOG(3) << FIXED << " ComplementAudioCutCache less endMs " << firstMs << " audioDurationMs " << dur;
      audioMs = firstMs;
      return kWrexNoError;
    }
    front.push_back(audioExport_->NewSilentSample(0, clipIndex));
    t = 0;
  }
  for (t += dur; less(t + 1, firstMs); t += dur) front.push_back(audioExport_->NewSilentSample(t, clipIndex));
  // Splicing moves the silent blocks ahead of the cached ones without copying, which keeps the
  // list in time order.
  audioCutCacheList_.splice(audioCutCacheList_.begin(), front);
  // Nothing cached and nothing to pad: the start stays as it was.
  if (audioCutCacheList_.empty()) return kWrexNoError;
  for (t = GetMediaTime(audioCutCacheList_.back()) + dur; less(t + 1, endMs); t += dur)
    audioCutCacheList_.push_back(audioExport_->NewSilentSample(t, clipIndex));
  audioMs = GetMediaTime(audioCutCacheList_.back());
  return kWrexNoError;
}

}  // namespace wrex
