// What the export engine reads a clip through: a file, a dual-lens pair of
// files or a still image, as decoded samples with their source times.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "asset/media_asset_track.h"
#include "asset/media_sample.h"
#include "codec/ffmpeg_decoder.h"
#include "codec/output_setting_key.h"
#include "wrex_error.h"

namespace wrex {

class IMediaFrameReader {
 public:
  using SettingsCallback = std::function<void(zor::OutputSettings&)>;
  using DecoderListener = std::function<void(const zor::VideoDecoderInfo&)>;

  virtual ~IMediaFrameReader() = default;
  virtual std::shared_ptr<FError> Init(bool videoOnly, bool async, bool hwDecode) = 0;
  // Any thread.
  virtual void Interrupt() = 0;
  virtual std::shared_ptr<FError> Seek(double ms, bool accurate) = 0;
  virtual std::shared_ptr<FError> SeekToAdjustTime(double ms, bool accurate) = 0;
  // Appends the next samples; success with nothing appended at the end.
  virtual std::shared_ptr<FError> NextSample(std::vector<std::shared_ptr<zor::MediaSample>>& outSamples) = 0;
  virtual std::shared_ptr<zor::MediaAssetTrack> GetVideoTrack() const = 0;
  virtual std::shared_ptr<zor::MediaAssetTrack> GetAudioTrack() const = 0;
  virtual void SetConfigurationVideoDecodeSettingCallBack(const SettingsCallback& callback) = 0;
  virtual void SetVideoDecoderListener(const DecoderListener& listener) = 0;
  virtual void SetTimeRange(double startMs, double endMs) = 0;
  virtual void StartAsync() = 0;
};

}  // namespace wrex
