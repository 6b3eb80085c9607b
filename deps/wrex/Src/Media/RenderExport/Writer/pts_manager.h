// Output time bases of an exported file and its consecutive video pts; the
// audio frame size and durations.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

namespace wrex {

class PtsManager {
 public:
  // frameTimebase: the video stream's time base is one frame (pts 0, 1, 2, ...);
  // otherwise one tick of the rate's numerator (pts 0, d, 2d, ...).
  PtsManager(double fps, bool frameTimebase);

  int64_t NextVideoPts();
  AVRational GetVideoFramerate() const { return videoFramerate_; }
  AVRational GetVideoTimebase() const { return videoTimebase_; }
  int64_t GetVideoFrameCnt() const { return videoFrameCnt_; }
  double VideoDurationMs() const { return videoFrameDurationMs_; }
  double VideoDurationPts() const { return videoFrameDurationPts_; }
  double AudioDurationMs() const { return audioFrameDurationMs_; }
  double AudioDurationPts() const { return audioFrameDurationPts_; }
  int AudioFrameSize() const { return audioFrameSize_; }

  // A frame size of 0 means 1024.
  void InitAudio(int frameSize, int sampleRate, const AVRational& timebase);

 private:
  int64_t videoFrameCnt_ = 0;
  AVRational frameTimebase_;
  AVRational videoTimebase_;
  AVRational tickTimebase_;
  AVRational videoFramerate_;
  double videoFrameDurationMs_ = 0;
  double videoFrameDurationPts_ = 0;
  int audioFrameSize_ = 1024;
  int audioSampleRate_ = 48000;
  AVRational audioTimebase_ = {1, 48000};
  double audioFrameDurationPts_ = 1024.0;
  double audioFrameDurationMs_ = 21.333;
};

}  // namespace wrex
