// Decoding stage of the frame exporter's per-file reader: one video decoder,
// one packet in, at most one frame out, with the per-packet source position
// and key flag given back to each frame.
#pragma once

#include <memory>

#include "asset/media_asset_track.h"
#include "asset/media_sample.h"
#include "av_toolbox/av_error.h"
#include "codec/ffmpeg_decoder.h"
#include "codec/output_setting_key.h"
#include "editor2/reader/discarded_frames.h"
#include "editor2/reader/packet_info_cache.h"

namespace wrex {

class SingleReaderFrameOutput {
 public:
  using SamplePtr = std::shared_ptr<zor::MediaSample>;
  using ErrorPtr = std::shared_ptr<zor::Error>;

  SingleReaderFrameOutput(const std::shared_ptr<zor::MediaAssetTrack>& track, const zor::OutputSettings& settings);

  // Opens the decoder, once more without hardware acceleration if that failed;
  // later calls return the first result.
  ErrorPtr Init();
  // `out` is written only when a frame comes out. With sendEof false, a decoder
  // asking for more input is not an error.
  ErrorPtr DecodePacket(const SamplePtr& packet, SamplePtr& out, bool sendEof);
  // Drains one frame; success with `out` untouched once the decoder is empty.
  ErrorPtr SendEOF(SamplePtr& out);
  void PostProcessOutSample(SamplePtr& sample);
  void Flush();

  // A frame of a packet the container cuts (an edit list's lead-in) decodes but is not shown.
  bool TakeDiscarded(const SamplePtr& sample);

  const zor::OutputSettings& Settings() const { return settings_; }

 private:
  zor::OutputSettings settings_;
  std::unique_ptr<zor::FFmpegDecoder> decoder_;
  bool initialized_ = false;
  ErrorPtr initError_;
  zor::PacketInfoCache packetInfoCache_;
  bool fixOutputKeyFrame_ = false;
  zor::DiscardedFrames discarded_;
};

}  // namespace wrex
