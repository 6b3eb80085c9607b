// Turns four-channel spatial audio into stereo. Without the DSP beamforming
// library (never present here) it keeps channels 0 and 1 as left and right;
// audio of any other channel count passes through unchanged.
#pragma once

#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
}

#include "av_toolbox/audio_resampler.h"
#include "editor2/utils/abstract_siso_filter.h"

namespace zor {

class BeamformingAudioFilter : public AbstractSisoFilter {
 public:
  BeamformingAudioFilter(int level, AVRational timebase);

  // Radians; a heading outside -pi..pi is refused.
  void SetRotation(float heading, float pitch, float roll);
  void EnableBeamFormingAlgorithm(bool enable);

  // Appends to out without emptying it; an empty sample ends the stream.
  std::shared_ptr<Error> Filter(const std::shared_ptr<MediaSample>& sample,
                                std::vector<std::shared_ptr<MediaSample>>& out) override;
  std::string GenFilterDesc() override { return std::string(); }

 private:
  std::shared_ptr<Error> SelectChannels(const std::shared_ptr<MediaSample>& sample,
                                        std::vector<std::shared_ptr<MediaSample>>& out);

  bool passThrough_ = false;
  std::shared_ptr<AudioResampler> resampler_;
  AVSampleFormat inputSampleFormat_ = AV_SAMPLE_FMT_NONE;
  int mode_ = 0;
  float heading_ = 0;
  float pitch_ = 0;
  float roll_ = 0;
  int level_;
  AVRational timebase_;
  std::shared_ptr<MediaSampleMeta> lastMeta_;
};

}  // namespace zor
