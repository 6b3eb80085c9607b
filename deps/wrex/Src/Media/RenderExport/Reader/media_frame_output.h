// Decoding stage of one track of an export reader: opens the track's decoder
// (hardware first, then once in software), turns one packet into at most one
// frame, drains the decoder at the end and gives every frame the segment time
// and key flag of its packet.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "asset/media_asset_track.h"
#include "codec/ffmpeg_decoder.h"
#include "codec/output_setting_key.h"
#include "editor2/reader/discarded_frames.h"
#include "editor2/reader/packet_info_cache.h"
#include "wrex_error.h"

namespace wrex {

class MediaFrameOutput {
 public:
  using DecoderListener = std::function<void(const zor::VideoDecoderInfo&)>;

  MediaFrameOutput(const std::shared_ptr<zor::MediaAssetTrack>& track, const zor::OutputSettings& settings);
  ~MediaFrameOutput();
  MediaFrameOutput(const MediaFrameOutput&) = delete;
  MediaFrameOutput& operator=(const MediaFrameOutput&) = delete;

  bool IsVideo() const { return isVideo_; }
  bool IsEnd() const { return end_; }
  void SetVideoDecoderListener(DecoderListener listener) { listener_ = std::move(listener); }
  // Opens the decoder once; later calls give the first result.
  std::shared_ptr<FError> Init();
  std::shared_ptr<FError> DecodePacket(const std::shared_ptr<zor::MediaSample>& packet,
                                       std::shared_ptr<zor::MediaSample>& out, bool sendEof);
  // One delayed frame; success without one once the decoder is empty.
  std::shared_ptr<FError> SendEOF(std::shared_ptr<zor::MediaSample>& out);
  void Flush();
  // Any thread.
  void Interrupt();

  const zor::OutputSettings& Settings() const { return settings_; }

 private:
  std::unique_ptr<zor::FFmpegDecoder> NewDecoder();
  void PostProcessOutSample(const std::shared_ptr<zor::MediaSample>& sample);
  // A frame of a packet the container cuts decodes but is not handed out.
  bool TakeDiscarded(const std::shared_ptr<zor::MediaSample>& sample);

  zor::OutputSettings settings_;
  std::unique_ptr<zor::FFmpegDecoder> decoder_;
  DecoderListener listener_;
  std::atomic<bool> inited_{false};  // read by Interrupt
  std::shared_ptr<FError> initResult_;
  zor::PacketInfoCache packetInfoCache_;
  zor::DiscardedFrames discarded_;
  bool fixKeyFrame_ = false;
  bool isVideo_ = false;
  bool end_ = false;
};

}  // namespace wrex
