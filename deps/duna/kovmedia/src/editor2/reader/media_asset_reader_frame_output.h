// Track output that decodes: packets of one track in, decoded samples out,
// each carrying the metadata of the packet it came from.
#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "codec/ffmpeg_decoder.h"
#include "codec/output_setting_key.h"
#include "editor2/reader/media_asset_reader_output.h"
#include "editor2/reader/packet_info_cache.h"

namespace zor {

class MediaAssetReaderFrameOutput : public MediaAssetReaderOutput {
 public:
  static const char* const kMediaAssetReaderFrameOutputDomain;
  using PacketFilter = std::function<bool(const std::shared_ptr<MediaSample>&, const AVRational&)>;

  MediaAssetReaderFrameOutput(const std::shared_ptr<MediaAssetTrack>& track, const OutputSettings& settings,
                              std::function<void(const VideoDecoderInfo&)> listener);

  std::shared_ptr<Error> NextSample(std::shared_ptr<MediaSample>& sample) override;
  // A filter that answers true drops the packet before decoding.
  std::shared_ptr<Error> NextSample(std::shared_ptr<MediaSample>& sample, const PacketFilter& filter);
  int OutputFormat() const override;
  void Flush() override;
  std::shared_ptr<Error> Init() override;

  const OutputSettings& Settings() const { return settings_; }

 private:
  std::shared_ptr<Error> CheckPacket(const std::shared_ptr<MediaSample>& packet) const;
  void PostProcess(const std::shared_ptr<MediaSample>& sample);

  std::shared_ptr<FFmpegDecoder> decoder_;
  std::deque<std::shared_ptr<MediaSample>> samples_;
  OutputSettings settings_;
  bool decoderEof_ = false;
  bool inited_ = false;
  std::shared_ptr<Error> initError_;
  bool isVideo_ = true;
  bool fixCudaColorRange_ = true;
  bool colorRangeFixLogged_ = false;
  bool fixKeyFrame_ = false;
  PacketInfoCache packetInfoCache_;
  AVRational timebase_;
};

}  // namespace zor
