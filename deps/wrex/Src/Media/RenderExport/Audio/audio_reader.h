// Decoded audio of the first audio track of a file, from a start to an end
// (source milliseconds; end 0 or less: to the file's end).
#pragma once

#include <memory>
#include <string>

#include "asset/media_asset.h"
#include "editor2/reader/media_asset_reader.h"
#include "editor2/reader/media_asset_reader_output.h"
#include "wrex_error.h"

namespace wrex {

class AudioReader {
 public:
  AudioReader(const std::string& url, double startMs, double endMs);

  // Opens the file and seeks accurately to the start.
  FErrorPtr Init();
  FErrorPtr Seek(double ms, bool accurate);
  // The next block, or null at the end.
  FErrorPtr NextSample(std::shared_ptr<zor::MediaSample>& out);
  std::shared_ptr<zor::MediaAssetTrack> GetAudioTrack() const { return audioTrack_; }

 private:
  std::string url_;
  double srcStartMs_;
  double srcEndMs_;
  std::shared_ptr<zor::MediaAsset> asset_;
  std::shared_ptr<zor::MediaAssetReader> reader_;
  std::shared_ptr<zor::MediaAssetTrack> audioTrack_;
  std::shared_ptr<zor::MediaAssetReaderOutput> output_;
  std::shared_ptr<zor::MediaSample> pendingSample_;
};

}  // namespace wrex
