// A dual-lens recording kept as two files: video frames come in pairs matched
// by source time (first lens first; within 2 ms, what a time scale rounds),
// audio from the first file that has a sound track (the second's when the
// first has none). A pair out of step makes the lagging file read on to the
// other's time once, its sound on the way handed out before the pair; when
// that does not bring them together, pairs are handed out unequal from then on.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "i_media_frame_reader.h"
#include "media_frame_reader_internal.h"

namespace wrex {

class CoupleMediaFrameReader : public IMediaFrameReader {
 public:
  CoupleMediaFrameReader(const std::vector<std::string>& urls, int64_t option);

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
  // Reads `reader` on to its first picture at or after the instant `ms` (null at its end); the sound
  // read on the way waits in `waiting_`. A seek would lose that sound, and hand again what was read ahead.
  std::shared_ptr<FError> CatchUp(MediaFrameReaderInternal& reader, double ms,
                                  std::shared_ptr<zor::MediaSample>& picture);
  // Hands out the first waiting call's samples; false when none wait.
  bool HandOutWaiting(std::vector<std::shared_ptr<zor::MediaSample>>& outSamples);

  std::vector<std::string> urls_;
  int64_t option_;
  std::shared_ptr<MediaFrameReaderInternal> firstReader_;
  std::shared_ptr<MediaFrameReaderInternal> secondReader_;
  bool resync_ = true;
  bool soundFromSecond_ = false;
  // Calls' samples read by a catch-up, handed out before what is read next.
  std::deque<std::vector<std::shared_ptr<zor::MediaSample>>> waiting_;
};

}  // namespace wrex
