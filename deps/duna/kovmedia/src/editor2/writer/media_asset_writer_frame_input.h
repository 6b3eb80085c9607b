// Writer input that encodes video frames or audio blocks into one stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "asset/media_sample.h"
#include "codec/ffmpeg_encoder.h"
#include "codec/input_setting_key.h"
#include "editor2/writer/media_asset_writer_input.h"
#include "editor2/writer/media_asset_writer_packet_input.h"

namespace zor {

class MediaAssetWriterFrameInput : public AbstractMediaAssetWriterInput {
 public:
  static constexpr int kDefaultFramesPerFragment = 90;

  explicit MediaAssetWriterFrameInput(const InputSettings& settings);

  std::shared_ptr<Error> Init(const std::shared_ptr<Muxer>& muxer) override;
  // The frame's timestamps are in the kTimebase setting.
  std::shared_ptr<Error> AppendSample(const std::shared_ptr<MediaSample>& sample);
  std::shared_ptr<Error> Flush() override;
  void Abandon() override { encoder_->Abandon(); }

  int FramesPerFragment() const { return framesPerFragment_; }
  std::shared_ptr<FFmpegEncoder> Encoder() const { return encoder_; }
  // Every packet the encoder makes from now on also goes to `copy` (null: none).
  void CopyPacketsTo(std::shared_ptr<MediaAssetWriterPacketInput> copy) { copy_ = std::move(copy); }

 private:
  std::shared_ptr<Error> WritePackets(const std::vector<std::shared_ptr<AVPacket>>& packets);

  std::shared_ptr<FFmpegEncoder> encoder_;
  InputSettings inputSettings_;
  std::shared_ptr<Muxer> muxer_;
  std::shared_ptr<AVStream> stream_;
  int streamIndex_ = -1;
  AVRational timebase_;
  uint64_t sampleCount_ = 0;
  int framesPerFragment_ = 0;
  std::string projection_;
  std::string stereo_;
  std::shared_ptr<MediaAssetWriterPacketInput> copy_;
};

}  // namespace zor
