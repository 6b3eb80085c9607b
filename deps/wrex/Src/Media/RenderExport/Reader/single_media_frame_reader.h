// A recording in one file: one video or audio sample per read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "i_media_frame_reader.h"
#include "media_frame_reader_internal.h"

namespace wrex {

// Serves a clip held in a single file through the common frame reader interface, by passing each
// call to one MediaFrameReaderInternal. A read adds at most one sample to the caller's vector, and
// a read without error that adds nothing means the end. In async mode Init can succeed for a file
// that fails to open; the error then comes from the first read.
class SingleMediaFrameReader : public IMediaFrameReader {
 public:
  SingleMediaFrameReader(const std::string& url, int64_t option);
  ~SingleMediaFrameReader() override;

  std::shared_ptr<FError> Init(bool videoOnly, bool async, bool hwDecode) override;
  void Interrupt() override;
  std::shared_ptr<FError> Seek(double ms, bool accurate) override;
  std::shared_ptr<FError> SeekToAdjustTime(double ms, bool accurate) override;
  std::shared_ptr<FError> NextSample(std::vector<std::shared_ptr<zor::MediaSample>>& outSamples) override;
  std::shared_ptr<zor::MediaAssetTrack> GetVideoTrack() const override;
  std::shared_ptr<zor::MediaAssetTrack> GetAudioTrack() const override;
  void SetConfigurationVideoDecodeSettingCallBack(const SettingsCallback& callback) override;
  void SetVideoDecoderListener(const DecoderListener& listener) override;
  void SetTimeRange(double startMs, double endMs) override;
  void StartAsync() override;

 private:
  // Set once in the constructor and never replaced, so it lives as long as this object.
  std::shared_ptr<MediaFrameReaderInternal> reader_;
};

}  // namespace wrex
