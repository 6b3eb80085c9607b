// Mixes tracks of decoded audio with weights through an abuffer -> amix ->
// abuffersink graph. Each track's frames are first converted to its declared
// format; mixed frames come back stamped in the output time base, with the
// metadata of every track that still contributed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
}

#include "asset/media_sample.h"
#include "av_toolbox/audio_resampler.h"
#include "av_toolbox/av_error.h"
#include "editor2/utils/audio_filter_graph.h"

namespace zor {

struct MixedAudioSample {
  std::shared_ptr<MediaSample> sample;  // its meta is a copy of metas[0]
  std::vector<std::shared_ptr<MediaSampleMeta>> metas;
};

class AudioMixer {
 public:
  static const char* const DURATION_LONGEST;

  struct Input {
    int trackId = -1;
    AVRational timeBase{0, 1};
    int sampleRate = 0;
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_NONE;
    uint64_t channelLayout = 0;
    float weight = 1.0f;
    std::string name;
    AVFilterContext* bufferCtx = nullptr;
    std::shared_ptr<AudioResampler> resampler;
    std::shared_ptr<MediaSampleMeta> lastMeta;
    bool eof = false;
  };

  AudioMixer(int sampleRate, AVSampleFormat sampleFormat, uint64_t channelLayout);
  ~AudioMixer();
  AudioMixer(const AudioMixer&) = delete;
  AudioMixer& operator=(const AudioMixer&) = delete;

  // Tracks added after the first sample are not part of the graph.
  void AddTrack(int trackId, AVRational timeBase, int sampleRate, AVSampleFormat sampleFormat,
                uint64_t channelLayout, double weight);
  void SetOutputTimeBase(AVRational timeBase) { outputTimeBase_ = timeBase; }
  // A null sample ends the track; a sample without frame drains its resampler.
  void SendSample(int trackId, const std::shared_ptr<MediaSample>& sample);
  void SendEOF(int trackId);
  // Appends the mixed samples not yet taken; the first failure once it happened.
  std::shared_ptr<Error> RecvSamples(std::vector<std::shared_ptr<MixedAudioSample>>& out);

  // The graph text, e.g. "[in0][in1]amix=inputs=2:duration=longest:weights=0.5 1[out]".
  std::string GenFilterDesc() const;

 private:
  void Init();
  std::shared_ptr<Input> GetInputOfTrack(int trackId) const;
  std::shared_ptr<Error> DoRecvFrames(std::vector<std::shared_ptr<AVFrame>>& frames);

  std::vector<std::shared_ptr<Input>> inputs_;
  int sampleRate_;
  AVSampleFormat sampleFormat_;
  uint64_t channelLayout_;
  std::string outputName_ = "out";
  AVFilterContext* buffersinkCtx_ = nullptr;
  AVFilterGraph* graph_ = nullptr;
  bool inited_ = false;
  std::shared_ptr<Error> error_;
  int dropoutTransition_ = -1;
  const char* duration_ = DURATION_LONGEST;
  AVRational outputTimeBase_{0, 1000};
  std::vector<std::shared_ptr<MixedAudioSample>> mixedSamples_;
  audio_graph::OutputStamper stamper_;
};

}  // namespace zor
