// Denoises one mono channel of 48 kHz signed 16-bit audio in blocks of 1024
// samples: the speexdsp preprocessor gives the background signal, the voice
// denoiser run over it gives the voice signal, and the two are mixed with the
// background and voice weights.
#pragma once

#include <deque>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

#include "av_toolbox/rnn_denoise_sync.h"
#include "editor2/utils/audio_mixer.h"

struct SpeexPreprocessState_;

namespace zor {

class AudioDenoise {
 public:
  static constexpr int kBlockSamples = 1024;
  static constexpr int kSampleRate = 48000;

  AudioDenoise(AVRational timeBase, float bgmWeight, float voiceWeight);
  ~AudioDenoise();
  AudioDenoise(const AudioDenoise&) = delete;
  AudioDenoise& operator=(const AudioDenoise&) = delete;

  // One block of exactly 1024 samples; the frame itself is never changed.
  void SendFrame(const std::shared_ptr<AVFrame>& frame);
  void SendEof();
  // The oldest mixed frame, or null.
  std::shared_ptr<AVFrame> RecvFrame();

 private:
  void SendVoice(const std::shared_ptr<AVFrame>& frame);
  void TakeMixed();

  SpeexPreprocessState_* preprocess_ = nullptr;
  RnnDenoiseSync rnnDenoise_;
  std::shared_ptr<AudioMixer> mixer_;
  bool eof_ = false;
  std::deque<std::shared_ptr<AVFrame>> outFrames_;
};

}  // namespace zor
