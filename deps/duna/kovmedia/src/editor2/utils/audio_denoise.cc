/*
 * Each block passes through two stages in sequence, and the result of each stage becomes one track
 * of a two-track mixer. SendFrame attenuates a private copy, runs Speex on it and sends it as
 * background, then gives a clone of that result to the voice denoiser. Mixed frames collect in
 * outFrames_ until RecvFrame fetches them. SendEof must follow the last block, or the audio still
 * held by the voice denoiser and the mixer does not come out.
 */
#include "editor2/utils/audio_denoise.h"

extern "C" {
#include <libavutil/channel_layout.h>
}
#include <speex/speex_preprocess.h>

#include "av_toolbox/frame_util.h"
#include "llog.h"

namespace zor {

namespace {

constexpr float kAttenuation = 0.85f;
constexpr int kBackgroundTrack = 0;
constexpr int kVoiceTrack = 1;

// speex_preprocess_ctl takes an untyped pointer and the request decides what is read through it,
// so integer and float settings need separate helpers.
void SetInt(SpeexPreprocessState* state, int request, int value) { speex_preprocess_ctl(state, request, &value); }
void SetFloat(SpeexPreprocessState* state, int request, float value) { speex_preprocess_ctl(state, request, &value); }

}  // namespace

AudioDenoise::AudioDenoise(AVRational timeBase, float bgmWeight, float voiceWeight)
    : preprocess_(speex_preprocess_state_init(kBlockSamples, kSampleRate)) {
  CHECK(preprocess_ != nullptr) << "speex preprocess state init failed";
  SetInt(preprocess_, SPEEX_PREPROCESS_SET_DENOISE, 1);
  SetInt(preprocess_, SPEEX_PREPROCESS_SET_AGC, 0);
  SetInt(preprocess_, SPEEX_PREPROCESS_SET_DEREVERB, 0);
  SetFloat(preprocess_, SPEEX_PREPROCESS_SET_DEREVERB_DECAY, 0.f);
  SetFloat(preprocess_, SPEEX_PREPROCESS_SET_DEREVERB_LEVEL, 0.f);
  LOG(1) << "audio denoise bgm weight:" << bgmWeight << " voice weight:" << voiceWeight;

  // Output and both tracks share rate, format and layout, matching the blocks that SendFrame
  // accepts.
  mixer_ = std::make_shared<AudioMixer>(kSampleRate, AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_MONO);
  mixer_->SetOutputTimeBase(timeBase);
  mixer_->AddTrack(kBackgroundTrack, timeBase, kSampleRate, AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_MONO, bgmWeight);
  mixer_->AddTrack(kVoiceTrack, timeBase, kSampleRate, AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_MONO, voiceWeight);
}

AudioDenoise::~AudioDenoise() { speex_preprocess_state_destroy(preprocess_); }

void AudioDenoise::SendFrame(const std::shared_ptr<AVFrame>& frame) {
  if (eof_) return;
  if (!frame) {
    LOG(3) << "empty audio frame";
    return;
  }
  // The Speex state was created for this block size and reads and writes that many samples, so a
  // block of another length is logged and dropped.
  if (frame->nb_samples != kBlockSamples) {
    LOG(3) << "audio samples:" << frame->nb_samples << " != " << kBlockSamples;
    return;
  }
  std::shared_ptr<AVFrame> background = CloneAVFrame(frame);
  // A clone may share its buffer with the original; making it writable first keeps the in-place
  // processing below away from the caller's samples.
  if (!background || av_frame_make_writable(background.get()) < 0) {
    LOG(3) << "clone frame failed.";
    return;
  }
  // One planar channel is laid out as interleaved mono.
  if (background->format == AV_SAMPLE_FMT_S16P) background->format = AV_SAMPLE_FMT_S16;
  auto* samples = reinterpret_cast<int16_t*>(background->data[0]);
  // The cast cuts off the fraction: 101 becomes 85.85 and then 85. With a factor below 1 the
  // result always fits 16 bits. Both tracks are attenuated, as the voice is cloned from this
  // frame.
  for (int i = 0; i < kBlockSamples; ++i) samples[i] = int16_t(float(samples[i]) * kAttenuation);
  speex_preprocess_run(preprocess_, samples);
  mixer_->SendSample(kBackgroundTrack, std::make_shared<MediaSample>(background));

  // Cloned after the Speex run, so the voice denoiser works on audio that has already been cleaned
  // once.
  std::shared_ptr<AVFrame> voice = CloneAVFrame(background);
  if (!voice) {
    LOG(3) << "clone frame failed.";
    return;
  }
  rnnDenoise_.SendFrame(voice);
  // A block may yield no voice frame yet; what stays behind is drained in SendEof.
  if (auto done = rnnDenoise_.RecvFrame()) SendVoice(done);
  TakeMixed();
}

void AudioDenoise::SendVoice(const std::shared_ptr<AVFrame>& frame) {
  mixer_->SendSample(kVoiceTrack, std::make_shared<MediaSample>(frame));
}

// The order matters: the voice denoiser is drained into the mixer before the tracks are closed, so
// that its tail still gets mixed. A second call does nothing.
void AudioDenoise::SendEof() {
  if (eof_) return;
  eof_ = true;
  rnnDenoise_.SendEof();
  while (auto done = rnnDenoise_.RecvFrame()) SendVoice(done);
  mixer_->SendEOF(kBackgroundTrack);
  mixer_->SendEOF(kVoiceTrack);
  TakeMixed();
}

void AudioDenoise::TakeMixed() {
  // After a mixer failure nothing more comes out.
  std::vector<std::shared_ptr<MixedAudioSample>> mixed;
  mixer_->RecvSamples(mixed);
  for (const auto& m : mixed) outFrames_.push_back(m->sample->frame);
}

// Null means that nothing is ready now, not that the stream has ended; frames can still be fetched
// after SendEof.
std::shared_ptr<AVFrame> AudioDenoise::RecvFrame() {
  if (outFrames_.empty()) return nullptr;
  auto frame = outFrames_.front();
  outFrames_.pop_front();
  return frame;
}

}  // namespace zor
