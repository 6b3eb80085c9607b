/*
 * Turns a frame rate into a rational rate and a video time base, then numbers the video frames
 * with a running counter scaled into that base. The audio durations keep their defaults until
 * InitAudio sets them from a frame size, sample rate and time base.
 */
#include "pts_manager.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <iomanip>

#include "Util/Media/video_timebase_util.h"
#include "llog.h"

namespace wrex {

namespace {
constexpr AVRational kNs = {1, 1000000000};
}

PtsManager::PtsManager(double fps, bool frameTimebase) {
  videoFramerate_ = AChoosProresFrameRateRational(fps);
  frameTimebase_ = av_inv_q(videoFramerate_);
  tickTimebase_ = {1, videoFramerate_.num};
  // Goes through whole nanoseconds: 1001/30000 s is 33366667 ns, hence 33.366667 ms.
  videoFrameDurationMs_ = double(av_rescale_q(1, frameTimebase_, kNs)) / 1000000.0;
  videoTimebase_ = frameTimebase ? frameTimebase_ : tickTimebase_;
  videoFrameDurationPts_ = double(av_rescale_q(1, frameTimebase_, videoTimebase_));
}

// Scaling the count itself keeps rounding from adding up; in ticks of 30000/1001 it gives 0, 1001,
// 2002.
int64_t PtsManager::NextVideoPts() { return av_rescale_q(videoFrameCnt_++, frameTimebase_, videoTimebase_); }

void PtsManager::InitAudio(int frameSize, int sampleRate, const AVRational& timebase) {
  if (frameSize == 0) frameSize = 1024;
  audioFrameSize_ = frameSize;
  audioSampleRate_ = sampleRate;
  audioTimebase_ = timebase;
  audioFrameDurationPts_ = double(timebase.den) * (double(frameSize) / double(sampleRate)) / double(timebase.num);
  audioFrameDurationMs_ = double(av_rescale_q(frameSize, timebase, kNs)) / 1000000.0;
  LOG(1) << std::fixed << " init next audio rate:" << sampleRate << " start time:" << 0 << " audioFrameDurationMs_ "
         << audioFrameDurationMs_ << " audioFrameSize_ " << audioFrameSize_ << " audioFrameDurationPts_ "
         << audioFrameDurationPts_;
}

}  // namespace wrex
