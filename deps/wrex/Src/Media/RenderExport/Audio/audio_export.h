// The audio track of an export: per clip a chain of speed change, denoise,
// channel selection and the clip's volume and fades, cross-fades at
// transitions, and music and effects laid over the result. The finished
// blocks are 1024 samples of 48 kHz planar float, timed in microseconds.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "audio_export_mixer.h"
#include "audio_mixer2.h"
#include "audio_postprocess.h"
#include "audio_sample_info.h"
#include "audio_scale_filter2.h"
#include "editor2/utils/audio_sample_denoise.h"
#include "editor2/utils/beamforming_audio_filter.h"
#include "render_exporter_source.h"
#include "render_input_base.h"

namespace wrex {

class AudioExport : public AudioPostProcess {
 public:
  using SamplePtr = std::shared_ptr<zor::MediaSample>;
  using SpatialInfoCallback = std::function<void(double mediaMs, std::shared_ptr<AudioSpatialInfo>& out)>;

  // channelLayout: stereo (3) or mono (4).
  AudioExport(int beamformLevel, int64_t channelLayout);

  void SetOnGetSpatialInfo(const SpatialInfoCallback& callback) { onGetSpatialInfo_ = callback; }
  void Init(const std::vector<std::shared_ptr<ExportBGMClip>>& musicClips, double musicWeight,
            const std::vector<std::shared_ptr<AudioEffectClip>>& effectClips);

  FErrorPtr StartClip(int clipIndex, double volume, double clipStartMediaMs, double clipStartSrcMs,
                      double clipDurationMediaMs, double fadeInMs, double fadeOutMs, AVRational srcTimeBase,
                      const std::vector<ExporterTimeScale2>& segments, bool hasAudio, ClipAudioMode2 audioMode,
                      bool denoise, float denoiseBgmWeight, float denoiseVoiceWeight);
  // One decoded block of the clip, or null at the clip's end.
  FErrorPtr SendMediaSample(const SamplePtr& block);
  SamplePtr NewSilentSample(double mediaMs, int unused = 0) const;
  FErrorPtr SendSilentSample(double mediaMs, int clipIndex);
  FErrorPtr EndClip(int clipIndex);
  FErrorPtr StartTransform(int prevClipIndex, int nextClipIndex, double prevVolume, double nextVolume,
                           double startS, double durationS);
  FErrorPtr SendTransform(const std::shared_ptr<InputUnit>& unit);
  FErrorPtr EndTransform(int prevClipIndex, int clipIndex);
  // Replaces out with the finished blocks.
  void GetMixedSample(std::vector<SamplePtr>& out);
  FErrorPtr SendEOF();

 protected:
  FErrorPtr MixSample(const SamplePtr& block) override;

 private:
  FErrorPtr SendAudioScaleInternal(const SamplePtr& block);
  FErrorPtr SendAudioDenoiseInternal(const SamplePtr& block);
  FErrorPtr SendBeamformingInternal(const SamplePtr& block);
  FErrorPtr SendOriginalInternal(const SamplePtr& block);
  FErrorPtr GetOriginalMixerSampleInternal();
  FErrorPtr MixTransformSample();
  // The stage after denoise: beamforming when present, else the clip mixer.
  FErrorPtr SendAfterDenoise(const SamplePtr& block);
  FErrorPtr Keep(const FErrorPtr& e) { return error_ = e; }

  std::shared_ptr<AudioSampleInfo> outputInfo_;
  std::shared_ptr<AudioMixer2> transformMixer_;
  std::shared_ptr<AudioMixer2> clipMixer_;
  std::shared_ptr<AudioExportMixer> bgmMixer_;
  std::shared_ptr<AudioExportMixer> effectMixer_;
  int transformPrevInput_ = -1;
  int transformNextInput_ = -1;
  FErrorPtr error_;
  std::vector<SamplePtr> mixedSamples_;
  std::list<double> mixedTransformMsList_;
  std::shared_ptr<zor::BeamformingAudioFilter> beamformingAudioFilter_;
  SpatialInfoCallback onGetSpatialInfo_;
  int beamformLevel_;
  double clipStartMediaMs_ = 0;
  std::shared_ptr<AudioScaleFilter2> audioScaleFilter2_;
  std::shared_ptr<zor::AudioSampleDenoise> audioDenoise_;
};

}  // namespace wrex
