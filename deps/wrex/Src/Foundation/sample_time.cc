/*
 * Moves a sample's times between the ticks on its frame and the milliseconds in its meta, passing
 * through whole nanoseconds in both directions.
 */
#include "sample_time.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace wrex {

namespace {
constexpr AVRational kNs = {1, 1000000000};
}

// 1001 ticks of 1/30000 s are 33366666.67 ns, which round to 33366667 and give 33.366667 ms.
double PtsToMs(int64_t pts, const AVRational& timeBase) {
  return double(av_rescale_q(pts, timeBase, kNs)) / 1000000.0;
}

int64_t MsToPts(double ms, const AVRational& timeBase) {
  // The cast cuts any part of a nanosecond before the rescale rounds to the nearest tick: 40 ms at
  // 1/90000 is 40000000 ns, so 3600.
  return av_rescale_q(int64_t(ms * 1000000.0), kNs, timeBase);
}

void SetMediaTime(const SamplePtr& sample, double ms) { sample->meta->mediaTimeMs = ms; }
double GetMediaTime(const SamplePtr& sample) { return sample->meta->mediaTimeMs; }
void SetSrcTime(const SamplePtr& sample, double ms) { sample->meta->srcTimeMs = ms; }
void SetSrcProgressTime(const SamplePtr& sample, double ms) { sample->meta->srcProgressTimeMs = ms; }
int64_t GetPts(const SamplePtr& sample) { return sample->frame->pts; }
double GetAudioSampleCnt(const SamplePtr& sample) { return double(sample->frame->nb_samples); }

void SetPtsFromMediaTime(const SamplePtr& sample, const AVRational& timeBase) {
  sample->frame->pts = MsToPts(sample->meta->mediaTimeMs, timeBase);
}

void SetMediaMsFromPts(const SamplePtr& sample, const AVRational& timeBase) {
  sample->meta->mediaTimeMs = PtsToMs(sample->frame->pts, timeBase);
}

bool MetaFlag(const SamplePtr& sample, const char* key) {
  const auto& extras = sample->meta->extras;
  auto it = extras.find(key);
  // The stored value must be a bool: an int 1 under the key throws instead of reading as true.
  return it != extras.end() && zor::any_cast<bool>(it->second);
}

bool IsMediaSampleVideo(const SamplePtr& sample) { return MetaFlag(sample, "isVideoSample"); }

}  // namespace wrex
