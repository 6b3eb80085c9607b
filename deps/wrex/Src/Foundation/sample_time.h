// Times a media sample carries (milliseconds, through the nanosecond time base)
// and its video marker.
#pragma once

#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/rational.h>
}

#include "asset/media_sample.h"

namespace wrex {

using SamplePtr = std::shared_ptr<zor::MediaSample>;

void SetMediaTime(const SamplePtr& sample, double ms);
double GetMediaTime(const SamplePtr& sample);
void SetSrcTime(const SamplePtr& sample, double ms);
void SetSrcProgressTime(const SamplePtr& sample, double ms);
int64_t GetPts(const SamplePtr& sample);
double GetAudioSampleCnt(const SamplePtr& sample);
// pts = media time in whole nanoseconds (truncated), rescaled to timeBase.
void SetPtsFromMediaTime(const SamplePtr& sample, const AVRational& timeBase);
// media time = pts rescaled to nanoseconds (nearest), / 1e6; not rounded further.
void SetMediaMsFromPts(const SamplePtr& sample, const AVRational& timeBase);
// The bool under key in the meta's extras; false when absent.
bool MetaFlag(const SamplePtr& sample, const char* key);
// The bool under "isVideoSample"; false when absent.
bool IsMediaSampleVideo(const SamplePtr& sample);

// Milliseconds of a stream timestamp and back, by the same rules.
double PtsToMs(int64_t pts, const AVRational& timeBase);
int64_t MsToPts(double ms, const AVRational& timeBase);

}  // namespace wrex
