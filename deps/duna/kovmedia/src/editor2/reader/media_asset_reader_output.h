// Base track output of the asset reader: delivers the coded packets of one track.
#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "asset/media_asset_track.h"
#include "asset/media_sample.h"
#include "av_toolbox/av_error.h"
#include "editor2/reader/media_asset_reader.h"

namespace zor {

class MediaAssetReaderOutput {
 public:
  // Seek marker, recognised by identity.
  static const std::shared_ptr<MediaSample> kDiscontinuitySample;
  static const std::shared_ptr<Error> kErrDiscontinuity;  // -57012104

  explicit MediaAssetReaderOutput(const std::shared_ptr<MediaAssetTrack>& track);
  virtual ~MediaAssetReaderOutput() = default;

  // The next packet; no error and an empty sample at the end of the track.
  virtual std::shared_ptr<Error> NextSample(std::shared_ptr<MediaSample>& sample);
  virtual bool Completed();
  virtual int OutputFormat() const;
  virtual void Flush();
  virtual std::shared_ptr<Error> Init();

  std::shared_ptr<MediaAssetTrack> GetTrack() const { return track_; }
  bool IsReaderEnd();
  std::shared_ptr<Error> FeedPacket(std::vector<std::shared_ptr<MediaSample>>& batch);

 protected:
  friend class MediaAssetReader;
  std::shared_ptr<MediaAssetTrack> track_;
  std::weak_ptr<IMediaAssetReader> reader_;
  std::list<std::shared_ptr<MediaSample>> packets_;
  std::mutex mutex_;
  bool fed_ = false;
};

}  // namespace zor
