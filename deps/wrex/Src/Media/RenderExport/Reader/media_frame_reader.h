// The reader of one export clip: a file, a dual-lens pair of files or a still
// image. Prepared once; every read comes after that.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "i_media_frame_reader.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace wrex {

class MediaFrameReader {
 public:
  // Two urls: a dual-lens pair; otherwise the first url alone.
  MediaFrameReader(const std::vector<std::string>& urls, int64_t option);
  // A still image shown at the frame rate.
  MediaFrameReader(AVRational frameRate, double durationMs, int64_t option);
  ~MediaFrameReader();
  MediaFrameReader(const MediaFrameReader&) = delete;
  MediaFrameReader& operator=(const MediaFrameReader&) = delete;

  void SetConfigurationVideoDecodeSettingCallBack(const IMediaFrameReader::SettingsCallback& callback);
  void SetVideoDecoderListener(const IMediaFrameReader::DecoderListener& listener);
  std::shared_ptr<FError> Prepare(bool videoOnly, bool async, bool hwDecode);
  std::shared_ptr<FError> SeekToAdjustTime(double ms, bool accurate);
  void StartAsync();
  std::shared_ptr<FError> NextSample(std::vector<std::shared_ptr<zor::MediaSample>>& outSamples);
  std::shared_ptr<zor::MediaAssetTrack> GetVideoTrack() const;
  std::shared_ptr<zor::MediaAssetTrack> GetAudioTrack() const;
  // Any thread.
  void Interrupt();

 private:
  void CheckPrepare(const std::string& name) const;

  bool prepared_ = false;
  std::shared_ptr<IMediaFrameReader> reader_;
};

}  // namespace wrex
