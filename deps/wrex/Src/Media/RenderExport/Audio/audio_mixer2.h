// Mixes one or more audio streams through abuffer -> [volume] -> [afade] ->
// amix -> [afade] -> abuffersink. Each input's blocks are converted to the
// mixer's output format first; mixed blocks come back stamped in the output
// time base.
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
#include "editor2/utils/audio_filter_graph.h"
#include "wrex_error.h"

namespace wrex {

struct AfadeValue {
  int32_t inputIndex = 0;  // ignored for the output fade
  bool isFadeOut = false;
  bool inSamples = false;  // start and duration count samples, else seconds
  double start = 0;        // on the timeline of the frames' timestamps
  double duration = 0;
};

class AudioMixer2 {
 public:
  static const char* const DURATION_LONGEST;

  struct Input {
    double weight = 1.0;   // held at single-float precision
    double volume = -1.0;  // negative: no volume filter
    std::string name;
    int sampleRate = 0;
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_NONE;
    int64_t channelLayout = 0;
    AVRational timeBase{0, 1};
    std::shared_ptr<zor::AudioResampler> resampler;
    AVFilterContext* sourceContext = nullptr;
    bool eof = false;
    int64_t lastPts = -1;
  };

  explicit AudioMixer2(const std::string& name);
  ~AudioMixer2();
  AudioMixer2(const AudioMixer2&) = delete;
  AudioMixer2& operator=(const AudioMixer2&) = delete;

  void SetAudioSampleInfo(int sampleRate, AVSampleFormat sampleFormat, int64_t channelLayout);
  void SetSamplePerCnt(int count) { samplePerCnt_ = count; }
  void SetOutputTimeBase(AVRational timeBase) { outputTimeBase_ = timeBase; }
  // Returns the input's index.
  int AddInput(AVRational timeBase, int sampleRate, AVSampleFormat sampleFormat, int64_t channelLayout,
               double weight, double volume);
  void SetInputAfadeValue(const std::vector<AfadeValue>& fades) { inputAfades_ = fades; }
  void SetOutputAfadeValue(const std::shared_ptr<AfadeValue>& fade) { outputAfade_ = fade; }

  FErrorPtr Init();
  // A null sample ends that input.
  FErrorPtr SendMediaSample(int index, const std::shared_ptr<zor::MediaSample>& sample);
  // Empties out, then moves every mixed block into it.
  void GetMixedSamples(std::vector<std::shared_ptr<zor::MediaSample>>& out);
  // Ends every input, in order.
  FErrorPtr SendEOF();

  std::string GenFilterDesc() const;
  std::string GenAfadeFilterDesc(const AfadeValue& fade) const;

 private:
  FErrorPtr RecvSamples(std::vector<std::shared_ptr<AVFrame>>& out);
  FErrorPtr Fail(int code, const char* text);

  const char* duration_ = DURATION_LONGEST;
  std::vector<std::shared_ptr<Input>> inputs_;
  int sampleRate_ = 0;
  AVSampleFormat sampleFormat_ = AV_SAMPLE_FMT_NONE;
  int64_t channelLayout_ = 0;
  std::string outputName_ = "out";
  AVFilterContext* sinkContext_ = nullptr;
  AVRational outputTimeBase_{0, 1000000};
  AVFilterGraph* graph_ = nullptr;
  bool inited_ = false;
  FErrorPtr error_;
  std::vector<std::shared_ptr<zor::MediaSample>> mixedSamples_;
  zor::audio_graph::OutputStamper stamper_;
  std::shared_ptr<AfadeValue> outputAfade_;
  std::vector<AfadeValue> inputAfades_;
  int samplePerCnt_ = 0;
  int64_t lastOutputPts_ = -1;
  std::string name_;
};

}  // namespace wrex
