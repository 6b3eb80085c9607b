// Denoises decoded audio of any layout, rate and format: converts it to planar
// 16-bit 48 kHz blocks of 1024 samples, denoises each channel on its own,
// joins the channels and converts them back. Output samples carry the
// metadata of the input sample they came from.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

#include "asset/media_sample.h"
#include "av_toolbox/audio_resampler.h"
#include "av_toolbox/av_error.h"
#include "editor2/utils/audio_denoise.h"

namespace zor {

extern const char* const kAudioSampleDenoiseDomain;

class AudioSampleDenoise {
 public:
  struct MetaInfo {
    int64_t pts = 0;
    std::shared_ptr<MediaSampleMeta> meta;
  };

  AudioSampleDenoise(AVRational timeBase, float bgmWeight, float voiceWeight);

  std::shared_ptr<Error> SendSample(const std::shared_ptr<MediaSample>& sample);
  void SendEof();
  // sample is null when none is ready.
  std::shared_ptr<Error> RecvSample(std::shared_ptr<MediaSample>& sample);

 private:
  std::vector<std::shared_ptr<AVFrame>> SeperateChannels(const std::shared_ptr<AVFrame>& frame) const;
  std::shared_ptr<AVFrame> ComposeChannels(const std::vector<std::shared_ptr<AVFrame>>& frames) const;

  AVRational timeBase_;
  float bgmWeight_;
  float voiceWeight_;
  int channels_ = 1;
  uint64_t channelLayout_ = 4;
  std::shared_ptr<AudioResampler> inResampler_;
  std::shared_ptr<AudioResampler> outResampler_;
  std::vector<std::shared_ptr<AudioDenoise>> denoisers_;
  std::list<std::shared_ptr<MetaInfo>> metaInfos_;
  std::shared_ptr<MetaInfo> lastMetaInfo_;
  std::list<std::shared_ptr<MediaSample>> outSamples_;
};

}  // namespace zor
