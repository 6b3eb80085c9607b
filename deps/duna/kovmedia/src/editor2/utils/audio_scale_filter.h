// Applies a speed plan to decoded audio: unity stretches pass through, speed-ups
// down to a limit go through Sonic (no pitch change), slowed, flagged and
// too-fast stretches become silence of their output length. Output timestamps
// count from the clip's start in the source. Each stretch through Sonic is cut
// or padded at its end to its planned length.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
}

#include "av_toolbox/audio_resampler.h"
#include "editor2/utils/abstract_siso_filter.h"
#include "editor2/utils/audio_time_remapper.h"

struct sonicStreamStruct;

namespace zor {

extern const char* const kAudioScaleDomain;
// Metadata key of the silent samples this filter makes (bool true).
extern const std::string kMetaKeyIsMuteAudioData;

class AudioScaleFilter : public AbstractSisoFilter {
 public:
  AudioScaleFilter(AVRational outTimeBase, AVRational inTimeBase);
  ~AudioScaleFilter() override;
  AudioScaleFilter(const AudioScaleFilter&) = delete;
  AudioScaleFilter& operator=(const AudioScaleFilter&) = delete;

  void SetTimeScaleConfig(const std::vector<AudioTimeScale>& scales);
  void SetTimeScaleConfig(const std::vector<TimeScale>& scales);
  void SetStartSrcTime(double ms) { startSrcTime_ = ms; }
  void MuteForScaleFactorLessThan(double limit) { muteScaleLimit_ = limit; }

  std::shared_ptr<Error> Filter(const std::shared_ptr<MediaSample>& sample,
                                std::vector<std::shared_ptr<MediaSample>>& out) override;
  std::string GenFilterDesc() override { return std::string(); }

 private:
  std::shared_ptr<Error> DoFilter(const std::shared_ptr<MediaSample>& sample,
                                  std::vector<std::shared_ptr<MediaSample>>& out);
  bool DoWriteBlock(const std::shared_ptr<AVFrame>& frame, const AudioTimeRemapper::Block& block, int offset,
                    int* written);
  bool DoReadFrames(std::vector<std::shared_ptr<MediaSample>>& out, bool flush);
  // At a flush: cuts or pads the frames of the run so that it lasts as planned.
  bool KeepPlannedLength(std::vector<std::shared_ptr<AVFrame>>& held);
  // Start of the clip in the source, in the given time base.
  int64_t StartIn(AVRational tb) const;

  uint64_t channelLayout_ = 0;
  AVSampleFormat sampleFormat_ = AV_SAMPLE_FMT_FLT;
  int sampleRate_ = 0;
  int channels_ = 0;
  std::shared_ptr<sonicStreamStruct> sonic_;
  std::shared_ptr<Error> error_;
  std::shared_ptr<AudioTimeRemapper> remapper_;
  double startSrcTime_ = 0;
  double currentScale_ = 1.0;
  std::shared_ptr<MediaSampleMeta> lastMeta_;
  int64_t nextPts_ = AV_NOPTS_VALUE;
  std::shared_ptr<AudioResampler> resampler_;
  AVRational outTimeBase_;
  AVRational inTimeBase_;
  double muteScaleLimit_ = 1.0;
  // Since the last flush: output samples the plan asks for the samples written
  // to Sonic, and the samples read back. Sonic is inexact at most speeds.
  double runPlanned_ = 0;
  int64_t runRead_ = 0;
};

}  // namespace zor
