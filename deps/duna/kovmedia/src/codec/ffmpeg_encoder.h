// Encoder front end: a settings map turned into a codec context (hardware
// implementation first, one fall-back to software), then frames to packets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "av_toolbox/abstract_coder.h"
#include "av_toolbox/audio_resampler.h"
#include "av_toolbox/av_error.h"
#include "codec/hwaccel_context.h"
#include "codec/input_setting_key.h"

namespace zor {

extern const char* const kFFmpegEncoderDomain;

// Lowers the SPS level of Annex B extradata to 50 in place (level_idc after a
// three- or four-byte start code); -57011101 without a start code.
std::shared_ptr<Error> ClampExtradataLevelTo50(uint8_t* data, int size);

class FFmpegEncoder {
 public:
  FFmpegEncoder() = default;
  ~FFmpegEncoder();
  FFmpegEncoder(const FFmpegEncoder&) = delete;
  FFmpegEncoder& operator=(const FFmpegEncoder&) = delete;

  std::shared_ptr<Error> Open(const InputSettings& settings);
  std::shared_ptr<Error> EncodeFrame(const std::shared_ptr<AVFrame>& frame,
                                     std::vector<std::shared_ptr<AVPacket>>& packets);
  std::shared_ptr<Error> SendEOF(std::vector<std::shared_ptr<AVPacket>>& packets);
  // Any thread, for an output that is given up: a call in progress returns at
  // once and every later call fails; the codec closes on a thread of its own
  // without encoding what it holds (Encoder::Abandon).
  void Abandon();

  std::shared_ptr<AVCodecContext> GetCodecContext() const { return codecContext_; }
  const std::string& EncoderName() const { return encoderName_; }
  int EncoderKind() const { return encoderKind_; }
  int64_t FrameDuration() const { return frameDuration_; }

 private:
  std::shared_ptr<Error> InitCodecContext(const InputSettings& settings);
  void ParseSetting(InputSettingKey key, const any& value);
  std::shared_ptr<Error> BindHwaccelContext(const HwaccelContext* given);
  std::shared_ptr<Error> ForceChangeExtradataLevel();
  std::shared_ptr<Error> OpenAgain(const InputSettings& settings, InputSettingKey off);
  int ReceivePackets(std::vector<std::shared_ptr<AVPacket>>& packets);

  bool forceVideoToolbox4KAlbumCompatible_ = false;
  bool videoToolboxSubstituted_ = false;
  bool qualityMode_ = false;
  std::string mediaCodecModel_;
  int mediaCodecOperatingRate_ = 0;
  std::shared_ptr<AVCodecContext> codecContext_;
  std::shared_ptr<HwaccelContext> ownHwaccelContext_;
  std::unique_ptr<AbstractEncoder> encoder_;
  int64_t frameDuration_ = 0;
  int encoderKind_ = 12;
  const HwaccelContext* givenHwaccelContext_ = nullptr;
  void* externalHwaccelContext_ = nullptr;
  std::string encoderName_;
  std::shared_ptr<Error> lastError_;
  bool useSystemAAC_ = true;
  bool hardwareSwitch_ = true;
  std::shared_ptr<AudioResampler> resampler_;
};

}  // namespace zor
