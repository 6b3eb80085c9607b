// Lays background-music or sound-effect clips over the export audio: when a
// clip is due its file is read in step with the export audio and the two are
// mixed with complementary weights; between clips the export audio passes.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "audio_mixer2.h"
#include "audio_postprocess.h"
#include "audio_reader.h"
#include "audio_sample_info.h"
#include "render_exporter_source.h"

namespace wrex {

class AudioExportMixer : public AudioPostProcess {
 public:
  // Music clips, mixed in with bgmWeight ("BgmMixer").
  AudioExportMixer(const std::vector<std::shared_ptr<ExportBGMClip>>& clips,
                   const std::shared_ptr<AudioSampleInfo>& outputInfo, double bgmWeight);
  // Effect clips, each with its own weight ("AudioEffectMixer").
  AudioExportMixer(const std::vector<std::shared_ptr<AudioEffectClip>>& clips,
                   const std::shared_ptr<AudioSampleInfo>& outputInfo);

  // One export-audio block with its media time set.
  FErrorPtr MixSample(const std::shared_ptr<zor::MediaSample>& block) override;
  // Appends the ready blocks, on the output timeline in milliseconds.
  void GetMixedSamples(std::vector<std::shared_ptr<zor::MediaSample>>& out);
  // Ends the playing clip's mix.
  FErrorPtr SendEOF();
  bool IsMixerFinish() const { return !reader_ && clips_.empty(); }

 private:
  FErrorPtr InitReader(double mediaMs);
  FErrorPtr InitReaderInternal(double mediaMs, const std::shared_ptr<ExportAudioClip>& clip, double weight);
  void GetSamples();
  FErrorPtr PadClipInput(double untilMs);
  // The clip read to its end is over once the export audio reaches its end or its fade-out's.
  bool ClipPlayed(double exportEndMs) const;

  double bgmWeight_ = 1.0;
  std::vector<std::shared_ptr<ExportAudioClip>> clips_;
  std::shared_ptr<AudioSampleInfo> outputInfo_;
  std::shared_ptr<AudioReader> reader_;
  std::shared_ptr<AudioMixer2> mixer_;
  int clipInputIndex_ = -1;
  int exportInputIndex_ = -1;
  FErrorPtr error_;
  std::list<std::shared_ptr<zor::MediaSample>> pendingSamples_;
  std::string name_;
  int clipCount_ = 0;
  AVRational readerTimeBase_{0, 1};
  bool firstReaderSample_ = true;
  int64_t firstReaderPts_ = 0;
  int64_t clipStartPts_ = 0;
  double readerLastMediaMs_ = -1;
  double clipEndMediaMs_ = -1;  // output time where the clip's audio read so far ends
  bool clipRead_ = false;       // the clip's file is exhausted, its audio not yet all mixed
  double exportEndMs_ = -1;     // output time where the export audio received so far ends
  double fadeOutEndMs_ = -1;    // output time where the clip's fade-out ends; -1 without one
  double lastInputAudioMediaMs_ = -1;
};

}  // namespace wrex
