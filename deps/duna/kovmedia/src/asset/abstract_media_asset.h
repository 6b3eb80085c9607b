// The asset interface through which readers and exporters hold a media file or playlist.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "asset/media_asset_track.h"
#include "asset/media_sample.h"
#include "av_toolbox/av_error.h"
#include "av_toolbox/iosource/io_source_param.h"

namespace zor {

class AbstractMediaAsset {
 public:
  virtual ~AbstractMediaAsset() = default;
  virtual std::shared_ptr<Error> Load() = 0;
  virtual void SetIOSourceParam(const IOSourceParam& param) = 0;
  virtual void SetFastParse(bool fast) = 0;
  virtual void SetEnableMjpegDemuxer(bool enable) = 0;
  virtual const std::vector<std::shared_ptr<MediaAssetTrack>>& Tracks() const = 0;
  // The end arrives as an error with AVERROR_EOF.
  virtual std::shared_ptr<Error> NextSample(std::shared_ptr<MediaSample>& out) = 0;
  virtual std::shared_ptr<Error> Seek(int streamIndex, int64_t timestamp, int flags) = 0;
  virtual std::string GetUrl() = 0;
  virtual void FlushIO() = 0;
  // Any thread: blocking work returns at once.
  virtual void Interrupt() = 0;
  virtual void DisposeUnderlyingResource() = 0;
  virtual std::shared_ptr<std::vector<FrameTimeEntity>> GetFullVideoPtsList() = 0;
  virtual double GetDurationMs() = 0;
  virtual std::vector<std::shared_ptr<MediaAssetTrack>> TracksWithMediaType(int mediaType);
  virtual std::shared_ptr<MediaAssetTrack> FirstTrackWithMediaType(int mediaType);
};

// The tracks of `tracks` of one media type, in order.
std::vector<std::shared_ptr<MediaAssetTrack>> TracksOfType(const std::vector<std::shared_ptr<MediaAssetTrack>>& tracks,
                                                          int mediaType);
// The picture track a recording shows: of several of one codec (a full-size picture beside a small
// proxy), the largest, the first of equals; tracks of another codec than the first (a cover) are not
// chosen. Null without a picture track.
std::shared_ptr<MediaAssetTrack> MainVideoTrack(const std::vector<std::shared_ptr<MediaAssetTrack>>& tracks);

}  // namespace zor
