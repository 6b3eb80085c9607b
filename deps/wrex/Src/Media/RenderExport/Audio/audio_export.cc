/*
 * Turns clip audio into blocks of one fixed size and mixes in transitions, sound effects and
 * music. StartClip builds the clip's chain, SendMediaSample drives blocks through time scaling,
 * denoising and beamforming, where present, into clipMixer_, and EndClip flushes it with a null
 * block. SendTransform blends two clips in transformMixer_ and passes the result to MixSample,
 * which feeds effectMixer_, then bgmMixer_, and gathers the output in mixedSamples_ for
 * GetMixedSample. SendEOF drains those last two mixers. Once error_ is set, the sending and ending
 * calls return it at once.
 */
#include "audio_export.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include "av_toolbox/frame_util.h"
#include "compare.h"
#include "llog.h"
#include "sample_time.h"

namespace wrex {

namespace {

// Limit below which a speed-up becomes silence: more than eight times real time.
constexpr double kMuteScaleLimit = 0.125;

// Clip and transition mixers share the output format, time base and block size, so their blocks
// can follow one another in one stream. The caller still has to add inputs and call Init.
std::shared_ptr<AudioMixer2> NewMixer(const std::string& name, const AudioSampleInfo& out) {
  auto mixer = std::make_shared<AudioMixer2>(name);
  mixer->SetAudioSampleInfo(out.sampleRate, out.sampleFormat, out.channelLayout);
  mixer->SetSamplePerCnt(kExportAudioBlockSamples);
  mixer->SetOutputTimeBase(out.timeBase);
  return mixer;
}

// The input is declared with the output's own format, so blocks sent to it must already be in that
// format and time base. The returned index names the input in later sends and fades.
int AddOutputInput(AudioMixer2& mixer, const AudioSampleInfo& out, double weight, double volume) {
  return mixer.AddInput(out.timeBase, out.sampleRate, out.sampleFormat, out.channelLayout, weight, volume);
}

// The last block of a clip or a transition comes short; the AAC encoder takes
// short blocks only at the very end, so it is filled up with silence.
void PadToBlock(const std::shared_ptr<zor::MediaSample>& block) {
  const AVFrame* f = block->frame.get();
  if (f->nb_samples >= kExportAudioBlockSamples) return;
  auto full = zor::NewAudioFrame(zor::ChannelLayoutMask(f->ch_layout), f->sample_rate, kExportAudioBlockSamples,
                                 AVSampleFormat(f->format));
  CHECK(full != nullptr) << "audio block allocation failed";
  // Carries over the pts and other properties, so the padded block keeps its place in time.
  av_frame_copy_props(full.get(), f);
  // The samples go to the front: a block of 300 fills positions 0 to 299 and the silence comes
  // after them.
  av_samples_copy(full->extended_data, f->extended_data, 0, 0, f->nb_samples, f->ch_layout.nb_channels,
                  AVSampleFormat(f->format));
  // This comes last, because f points into the old frame, which the assignment may free.
  block->frame = full;
}

}  // namespace

// Only the channel layout is set here; the other output values keep the defaults of
// AudioSampleInfo.
AudioExport::AudioExport(int beamformLevel, int64_t channelLayout)
    : outputInfo_(std::make_shared<AudioSampleInfo>()), beamformLevel_(beamformLevel) {
  outputInfo_->channelLayout = channelLayout;
  LOG(1) << " audio export channelLayout " << (channelLayout == AV_CH_LAYOUT_STEREO ? "stereo" : "mono");
}

// An empty list leaves its mixer null, and MixSample and SendEOF then skip that stage. Both mixers
// share outputInfo_.
void AudioExport::Init(const std::vector<std::shared_ptr<ExportBGMClip>>& musicClips, double musicWeight,
                       const std::vector<std::shared_ptr<AudioEffectClip>>& effectClips) {
  if (!musicClips.empty()) bgmMixer_ = std::make_shared<AudioExportMixer>(musicClips, outputInfo_, musicWeight);
  if (!effectClips.empty()) effectMixer_ = std::make_shared<AudioExportMixer>(effectClips, outputInfo_);
}

// Sets up the chain for one clip, replacing whatever the previous clip used. Times are in ms:
// clipStartMediaMs is the place on the output timeline, clipStartSrcMs the place in the source,
// from which the time scaling counts.
FErrorPtr AudioExport::StartClip(int clipIndex, double volume, double clipStartMediaMs, double clipStartSrcMs,
                                 double clipDurationMediaMs, double fadeInMs, double fadeOutMs, AVRational srcTimeBase,
                                 const std::vector<ExporterTimeScale2>& segments, bool hasAudio,
                                 ClipAudioMode2 audioMode, bool denoise, float denoiseBgmWeight,
                                 float denoiseVoiceWeight) {
  LOG(1) << " audio export start clip " << clipIndex << " hasAudio " << (hasAudio ? 1 : 0) << " clipStartMediaMs "
         << clipStartMediaMs << " clipStartSrcTimeMs " << clipStartSrcMs;
  const AudioSampleInfo& out = *outputInfo_;
  clipMixer_ = NewMixer("originialMixer", out);
  // The one input gets index 0, which SendOriginalInternal and the fade below rely on.
  AddOutputInput(*clipMixer_, out, 1.0, volume);
  // Input fades are given in samples: at 48000 Hz a clip starting at 2000 ms with a 500 ms fade
  // gives start 96000 and length 24000.
  if (greate(fadeInMs, 0)) {
    clipMixer_->SetInputAfadeValue({AfadeValue{0, false, true, out.sampleRate * clipStartMediaMs / 1000,
                                               out.sampleRate * fadeInMs / 1000}});
  }
  // The output fade is given in seconds and ends with the clip: a start of 2000 ms, a length of
  // 5000 ms and a fade of 500 ms put its start at 7 - 0.5 = 6.5 s.
  if (greate(fadeOutMs, 0)) {
    clipMixer_->SetOutputAfadeValue(std::make_shared<AfadeValue>(AfadeValue{
        0, true, false, (clipDurationMediaMs + clipStartMediaMs) / 1000 - fadeOutMs / 1000, fadeOutMs / 1000}));
  }
  if (FErrorPtr e = clipMixer_->Init()) return Keep(e);

  // Cleared first, so a clip without audio does not inherit the last clip's filters and its silent
  // blocks go straight to clipMixer_.
  beamformingAudioFilter_ = nullptr;
  audioDenoise_ = nullptr;
  audioScaleFilter2_ = nullptr;
  if (hasAudio) {
    if (audioMode == ClipAudioMode2Beamforming) {
      beamformingAudioFilter_ = std::make_shared<zor::BeamformingAudioFilter>(beamformLevel_, out.timeBase);
      beamformingAudioFilter_->EnableBeamFormingAlgorithm(true);
      LOG(1) << "create beamformingAudioFilter success ~~~~~~~~~~~~";
    }
    if (denoise) audioDenoise_ = std::make_shared<zor::AudioSampleDenoise>(out.timeBase, denoiseBgmWeight, denoiseVoiceWeight);
    // A clip with audio needs at least one segment; front() below depends on it.
    CHECK(!segments.empty()) << " errror exporterTimeScales size " << segments.size();
    std::vector<zor::TimeScale> scales;
    for (const auto& s : segments) scales.push_back(zor::TimeScale{s.startTimeMs, s.endTimeMs, s.factor, 30.0, false});
    // Only the first segment's start is moved: one from -40 to 1000 ms becomes 0 to 1000, its end
    // and factor unchanged.
    if (scales.front().start < 0) {
      LOG(3) << " force clip index " << clipIndex << " audio scale front start from " << scales.front().start
             << " to 0. to fix duna bug that first audio sample media time not same in AudioScaleFilter when it has "
                "need remapper filter and first scale front is negative";
      scales.front().start = 0;
    }
    audioScaleFilter2_ = std::make_shared<AudioScaleFilter2>(srcTimeBase, out.timeBase, clipStartSrcMs, scales);
    audioScaleFilter2_->MuteForScaleFactorLessThan(kMuteScaleLimit);
  }
  // SendAudioScaleInternal adds this to the filter's times. It is stored only after the mixer has
  // started without error.
  clipStartMediaMs_ = clipStartMediaMs;
  return kWrexNoError;
}

// Enters the chain at the first stage that exists; that stage passes its output on. A null block
// marks the clip's end.
FErrorPtr AudioExport::SendMediaSample(const SamplePtr& block) {
  if (error_) return error_;
  if (audioScaleFilter2_) return SendAudioScaleInternal(block);
  if (audioDenoise_) return SendAudioDenoiseInternal(block);
  if (beamformingAudioFilter_) return SendBeamformingInternal(block);
  return SendOriginalInternal(block);
}

// Each stage hands its blocks to the next; a null block (the clip's end) goes
// on after them, so every stage flushes in turn.
FErrorPtr AudioExport::SendAudioScaleInternal(const SamplePtr& block) {
  CHECK(audioScaleFilter2_ != nullptr) << " SendAudioScaleInternal but audio scale null";
  std::vector<SamplePtr> outs;
  if (FErrorPtr e = audioScaleFilter2_->Filter(block, outs)) return Keep(e);
  // Same choice of stage as in SendMediaSample, without the scaling that has just run.
  auto next = [&](const SamplePtr& b) {
    if (audioDenoise_) return SendAudioDenoiseInternal(b);
    if (beamformingAudioFilter_) return SendBeamformingInternal(b);
    return SendOriginalInternal(b);
  };
  for (const auto& o : outs) {
    // A null here would read as the clip's end and flush the later stages too early.
    if (!o) continue;
    // The filter counts from the clip's start; this puts it on the output timeline.
    SetMediaTime(o, PtsToMs(o->frame->pts, outputInfo_->timeBase) + clipStartMediaMs_);
    if (FErrorPtr e = next(o)) return e;
  }
  return block ? kWrexNoError : next(nullptr);
}

// Takes the block through the denoiser. One call may yield no output or several blocks, so the
// loop below drains it until it gives null.
FErrorPtr AudioExport::SendAudioDenoiseInternal(const SamplePtr& block) {
  CHECK(audioDenoise_ != nullptr) << " audioDenoise_ null";
  const AVRational tb = outputInfo_->timeBase;
  if (block) {
    // The pts has to be derived from the media time first, because scaling sets only the latter.
    SetPtsFromMediaTime(block, tb);
    block->frame->pts -= 1;
    auto e = audioDenoise_->SendSample(block);
    // Undone before the error is looked at, so the caller's block gets its own pts back on failure
    // too. A block at 1024 goes in as 1023, and an output at 1023 becomes 1024 again below.
    block->frame->pts += 1;
    if (e) return Keep(NewWrexError(e));
  } else {
    // Marks the end first, so that the loop below also collects what the denoiser still holds.
    audioDenoise_->SendEof();
  }
  for (;;) {
    SamplePtr denoised;
    if (auto e = audioDenoise_->RecvSample(denoised)) return Keep(NewWrexError(e));
    if (!denoised) break;
    // The block keeps the time of its own samples (it was stamped one tick early).
    denoised->frame->pts += 1;
    SetMediaMsFromPts(denoised, tb);
    if (FErrorPtr e = SendAfterDenoise(denoised)) return e;
  }
  // At the clip's end the null goes on only after the remaining blocks have been passed on.
  return block ? kWrexNoError : SendAfterDenoise(nullptr);
}

FErrorPtr AudioExport::SendAfterDenoise(const SamplePtr& block) {
  return beamformingAudioFilter_ ? SendBeamformingInternal(block) : SendOriginalInternal(block);
}

// Sets the rotation for the block's media time before filtering it, so the filter works with the
// orientation that belongs to these samples. If no info is supplied, no new rotation is set and
// the block is still filtered. A null block skips the lookup and flushes the filter.
FErrorPtr AudioExport::SendBeamformingInternal(const SamplePtr& block) {
  CHECK(beamformingAudioFilter_ != nullptr) << " beamformingAudioFilter_ null";
  const AVRational tb = outputInfo_->timeBase;
  if (block) {
    SetPtsFromMediaTime(block, tb);
    const double t = GetMediaTime(block);
    if (onGetSpatialInfo_) {
      std::shared_ptr<AudioSpatialInfo> info;
      onGetSpatialInfo_(t, info);
      if (info)
        beamformingAudioFilter_->SetRotation(info->heading, info->pitch, info->roll);
      else
        LOG(3) << " audioSpatialInfo null for media time " << t;
    } else {
      LOG(1) << " onGetSpatialInfo_ null when beamforming audio filter not null?";
    }
  }
  std::vector<SamplePtr> outs;
  if (auto e = beamformingAudioFilter_->Filter(block, outs)) return Keep(NewWrexError(e));
  for (const auto& o : outs) {
    if (!o) continue;  // the end passed through
    SetMediaMsFromPts(o, tb);
    if (FErrorPtr e = SendOriginalInternal(o)) return e;
  }
  return block ? kWrexNoError : SendOriginalInternal(nullptr);
}

// Last stage of the clip chain. A null block has no frame to stamp and goes to the mixer as the
// end of input 0; what the mixer has ready is then collected at once.
FErrorPtr AudioExport::SendOriginalInternal(const SamplePtr& block) {
  CHECK(clipMixer_ != nullptr) << " clip audio without a started clip";
  if (block) SetPtsFromMediaTime(block, outputInfo_->timeBase);
  if (FErrorPtr e = clipMixer_->SendMediaSample(0, block)) return Keep(e);
  return GetOriginalMixerSampleInternal();
}

FErrorPtr AudioExport::GetOriginalMixerSampleInternal() {
  std::vector<SamplePtr> mixed;
  clipMixer_->GetMixedSamples(mixed);
  for (const auto& b : mixed) {
    PadToBlock(b);
    // The media time is read from the mixer's pts and the pts written back from it, so both agree
    // before PostHandle sees the block.
    SetMediaMsFromPts(b, outputInfo_->timeBase);
    SetPtsFromMediaTime(b, outputInfo_->timeBase);
    if (FErrorPtr e = PostHandle(b)) return Keep(e);
  }
  return kWrexNoError;
}

// Runs a finished clip or transition block through the effects and then the music, and appends the
// result to mixedSamples_. A mixer may hold blocks back, so a call can add none or several.
FErrorPtr AudioExport::MixSample(const SamplePtr& block) {
  std::vector<SamplePtr> ready;
  if (effectMixer_) {
    if (FErrorPtr e = effectMixer_->MixSample(block)) return Keep(e);
    effectMixer_->GetMixedSamples(ready);
    // Checked after the blocks are fetched, so the mixer's last output is not lost. Once it is
    // dropped, later blocks go straight to the music or, without music, to the output.
    if (effectMixer_->IsMixerFinish()) {
      LOG(1) << " effet mixer eof to reset";
      effectMixer_ = nullptr;
    }
    if (bgmMixer_) {
      for (const auto& b : ready)
        if (FErrorPtr e = bgmMixer_->MixSample(b)) return Keep(e);
      // The effect blocks have gone into the music mixer; left in the list, they would reach the
      // output a second time next to their mixed form.
      ready.clear();
      bgmMixer_->GetMixedSamples(ready);
      if (bgmMixer_->IsMixerFinish()) {
        LOG(1) << " duna mixer eof to reset";
        bgmMixer_ = nullptr;
      }
    }
  } else if (bgmMixer_) {
    if (FErrorPtr e = bgmMixer_->MixSample(block)) return Keep(e);
    bgmMixer_->GetMixedSamples(ready);
    if (bgmMixer_->IsMixerFinish()) bgmMixer_ = nullptr;
  } else {
    // With neither effects nor music, the block passes unchanged.
    ready.push_back(block);
  }
  mixedSamples_.insert(mixedSamples_.end(), ready.begin(), ready.end());
  return kWrexNoError;
}

AudioExport::SamplePtr AudioExport::NewSilentSample(double mediaMs, int /*unused*/) const {
  const AudioSampleInfo& out = *outputInfo_;
  auto frame = zor::NewAudioFrame(uint64_t(out.channelLayout), out.sampleRate, kExportAudioBlockSamples,
                                  out.sampleFormat);
  CHECK(frame != nullptr) << "silent block allocation failed";
  auto block = std::make_shared<zor::MediaSample>(frame);
  SetMediaTime(block, mediaMs);
  // Derived from the media time just set, so this order matters.
  SetPtsFromMediaTime(block, out.timeBase);
  return block;
}

// Silence takes the same road as real audio, through SendMediaSample, so the clip mixer keeps its
// timeline without gaps. It is meant for clips without filters, and a filter still in place is
// logged.
FErrorPtr AudioExport::SendSilentSample(double mediaMs, int clipIndex) {
  if (error_) return error_;
  if (audioScaleFilter2_)
    LOG(3) << " error audioScaleFilter2_ not null when SendSilentSample clipIndex " << clipIndex << " mediaTimeMs "
           << mediaMs;
  if (beamformingAudioFilter_)
    LOG(3) << " error beamformingAudioFilter_ not null when SendSilentSample clipIndex " << clipIndex
           << " mediaTimeMs " << mediaMs;
  return SendMediaSample(NewSilentSample(mediaMs));
}

FErrorPtr AudioExport::EndClip(int clipIndex) {
  if (error_) return error_;
  if (!clipMixer_) {
    LOG(3) << " end clip twice? clipIndex " << clipIndex;
    return kWrexNoError;
  }
  // The null block makes the stages flush in turn, so this has to happen while clipMixer_ still
  // exists. Clearing the mixer afterwards marks the clip as ended, and a second call only logs.
  if (FErrorPtr e = SendMediaSample(nullptr)) return e;
  clipMixer_ = nullptr;
  return kWrexNoError;
}

// Prepares a crossfade between two clips. Here the start and duration are in seconds, unlike the
// ms of StartClip. A transition mixer left over from before is logged and replaced.
FErrorPtr AudioExport::StartTransform(int prevClipIndex, int nextClipIndex, double prevVolume, double nextVolume,
                                      double startS, double durationS) {
  LOG(1) << " audio export start transform prev clip " << prevClipIndex << " next clip " << nextClipIndex;
  if (transformMixer_) {
    LOG(3) << " transformMixer_ not null, no send eof?, prev clip audio cut not finish ? prev clip " << prevClipIndex
           << " next clip " << nextClipIndex;
  }
  if (error_) return error_;
  const AudioSampleInfo& out = *outputInfo_;
  transformMixer_ = NewMixer("transformMixer", out);
  transformPrevInput_ = AddOutputInput(*transformMixer_, out, 0.5, prevVolume);
  transformNextInput_ = AddOutputInput(*transformMixer_, out, 0.5, nextVolume);
  // Input fades count in samples: 1.5 s at 48000 Hz is 72000.
  const double start = startS * out.sampleRate, duration = durationS * out.sampleRate;
  // The previous clip fades out and the next one fades in over the same range, so one gives way to
  // the other.
  transformMixer_->SetInputAfadeValue(
      {AfadeValue{transformPrevInput_, true, true, start, duration}, AfadeValue{transformNextInput_, false, true, start, duration}});
  return Keep(transformMixer_->Init());
}

// Sends one block of each clip to the transition mixer. The unit must hold a cutscene sample,
// which is the previous clip's block; the front sample is the next clip's.
FErrorPtr AudioExport::SendTransform(const std::shared_ptr<InputUnit>& inputUnit) {
  if (error_) return error_;
  CHECK(inputUnit->HasCutscene()) << " audio send transform but not cutscene ";
  CHECK(transformMixer_ != nullptr) << " transformMixer_ null ";
  const SamplePtr& next = inputUnit->samples_.front();
  const SamplePtr& prev = inputUnit->GetCutsceneSample();
  const double t = GetMediaTime(next);
  mixedTransformMsList_.push_back(t);
  // Both blocks get the next clip's time, although they come from different places, so the mixer
  // lays them over each other. This has to precede the pts below, which are computed from it.
  SetMediaTime(prev, t);
  SetPtsFromMediaTime(next, outputInfo_->timeBase);
  SetPtsFromMediaTime(prev, outputInfo_->timeBase);
  if (FErrorPtr e = transformMixer_->SendMediaSample(transformPrevInput_, prev)) return Keep(e);
  if (FErrorPtr e = transformMixer_->SendMediaSample(transformNextInput_, next)) return Keep(e);
  return MixTransformSample();
}

// Gives the mixed blocks the media times noted by SendTransform, first in, first out: with 1000
// and 1021 waiting, the first block gets 1000. If more blocks come than times were noted, the time
// is taken from the pts.
FErrorPtr AudioExport::MixTransformSample() {
  std::vector<SamplePtr> mixed;
  transformMixer_->GetMixedSamples(mixed);
  for (const auto& b : mixed) {
    PadToBlock(b);
    if (!mixedTransformMsList_.empty()) {
      SetMediaTime(b, mixedTransformMsList_.front());
      mixedTransformMsList_.pop_front();
    } else {
      LOG(3) << " mixedTransformMsList_ empty";
      SetMediaMsFromPts(b, outputInfo_->timeBase);
    }
    if (FErrorPtr e = MixSample(b)) return e;
  }
  return kWrexNoError;
}

FErrorPtr AudioExport::EndTransform(int prevClipIndex, int clipIndex) {
  if (error_) return error_;
  if (!transformMixer_) {
    LOG(3) << " audio end transform twice? prev clip " << prevClipIndex << " clip index " << clipIndex;
    return kWrexNoError;
  }
  // The mixer may still hold samples. They are pushed out and passed on before it is dropped, and
  // the null pointer then tells a second call that the transition is over.
  if (FErrorPtr e = transformMixer_->SendEOF()) return Keep(e);
  if (FErrorPtr e = MixTransformSample()) return e;
  transformMixer_ = nullptr;
  return kWrexNoError;
}

void AudioExport::GetMixedSample(std::vector<SamplePtr>& out) {
  // Emptied before the swap, so mixedSamples_ ends up empty and a block is handed out once,
  // whatever the caller's vector held.
  out.clear();
  out.swap(mixedSamples_);
}

// Ends the effects first, because their remaining blocks still need the music mixed in. They go to
// the music mixer before its own end is sent; without music they go directly to the output. Call
// it after the last clip or transition has been ended, or their final blocks miss these mixers.
FErrorPtr AudioExport::SendEOF() {
  if (error_) return error_;
  std::vector<SamplePtr> ready;
  if (effectMixer_) {
    if (FErrorPtr e = effectMixer_->SendEOF()) return Keep(e);
    effectMixer_->GetMixedSamples(ready);
    effectMixer_ = nullptr;
  }
  if (bgmMixer_) {
    for (const auto& b : ready)
      if (FErrorPtr e = bgmMixer_->MixSample(b)) return Keep(e);
    if (FErrorPtr e = bgmMixer_->SendEOF()) return Keep(e);
    // Drops the effect blocks now held by the music mixer, so that only the final mix is appended.
    ready.clear();
    bgmMixer_->GetMixedSamples(ready);
    bgmMixer_ = nullptr;
  }
  mixedSamples_.insert(mixedSamples_.end(), ready.begin(), ready.end());
  return kWrexNoError;
}

}  // namespace wrex
