// A still-image clip: samples without picture at the output frame rate, for as
// long as the caller asks.
#pragma once

#include <cstdint>

#include "i_media_frame_reader.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace wrex {

// Stands in for a file reader when the clip is a still image, so callers can treat both alike.
// With no file behind it, opening, seeking, interrupting and time ranges succeed or return without
// effect, and both tracks are null. NextSample alone does work and never reports an end, so the
// caller has to stop by itself.
class SingleImageFrameReader : public IMediaFrameReader {
 public:
  SingleImageFrameReader(AVRational frameRate, double durationMs, int64_t option);
  ~SingleImageFrameReader() override;

  std::shared_ptr<FError> Init(bool, bool, bool) override { return kWrexNoError; }
  void Interrupt() override {}
  // Leaves frameIndex_ alone: after a seek to 1000 ms the next sample still follows the last one
  // given.
  std::shared_ptr<FError> Seek(double, bool) override { return kWrexNoError; }
  std::shared_ptr<FError> SeekToAdjustTime(double, bool) override { return kWrexNoError; }
  std::shared_ptr<FError> NextSample(std::vector<std::shared_ptr<zor::MediaSample>>& outSamples) override;
  std::shared_ptr<zor::MediaAssetTrack> GetVideoTrack() const override { return nullptr; }
  std::shared_ptr<zor::MediaAssetTrack> GetAudioTrack() const override { return nullptr; }
  void SetConfigurationVideoDecodeSettingCallBack(const SettingsCallback&) override {}
  void SetVideoDecoderListener(const DecoderListener&) override {}
  void SetTimeRange(double, double) override {}
  void StartAsync() override {}

 private:
  AVRational frameInterval_;
  // Frames handed out so far, which is also the index of the next one.
  int frameIndex_ = 0;
};

}  // namespace wrex
