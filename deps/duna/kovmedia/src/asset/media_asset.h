// The asset of one media location: a media file read through the demuxer, or a playlist
// whose operations go to its playlist asset.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "asset/abstract_media_asset.h"
#include "asset/auri.h"
#include "asset/emu_asset.h"
#include "av_toolbox/demuxer.h"
#include "av_toolbox/next_picture_pts.h"

namespace zor {

// Set the options before Load, since for a media file they are stored and handed to the demuxer
// there. Tracks, samples and seeking need a completed Load.
class MediaAsset : public AbstractMediaAsset {
 public:
  MediaAsset(const std::string& location, int64_t value);
  ~MediaAsset() override;

  std::shared_ptr<Error> Load() override;
  void SetIOSourceParam(const IOSourceParam& param) override;
  void SetFastParse(bool fast) override;
  void SetEnableMjpegDemuxer(bool enable) override;
  const std::vector<std::shared_ptr<MediaAssetTrack>>& Tracks() const override;
  std::shared_ptr<Error> NextSample(std::shared_ptr<MediaSample>& out) override;
  std::shared_ptr<Error> Seek(int streamIndex, int64_t timestamp, int flags) override;
  std::string GetUrl() override { return uri_->GetUrl(); }
  void FlushIO() override;
  void Interrupt() override;
  void DisposeUnderlyingResource() override;
  std::shared_ptr<std::vector<FrameTimeEntity>> GetFullVideoPtsList() override;
  double GetDurationMs() override;

  std::map<std::string, std::string> ReadAllMetaData();
  int64_t GetBitrate() const;
  // Takes effect at the next Load; not forwarded to a playlist.
  void EnableDisposeUnderlyingResource(bool enable) { ioSourceParam_.enableDispose = enable; }
  // For a playlist this is not what SetIOSourceParam was given, as that call goes to the playlist
  // asset.
  const IOSourceParam& GetIOSourceParam() const { return ioSourceParam_; }

 private:
  void SetVideoMeta(const std::shared_ptr<KOVPacket>& packet, const std::shared_ptr<MediaSampleMeta>& meta);
  void SetVideoMetaKeyframes(const std::shared_ptr<KOVPacket>& packet, const std::shared_ptr<MediaSampleMeta>& meta);

  std::shared_ptr<AUri> uri_;
  int64_t demuxerSetting_;
  // Indexed by stream index; filled by Load.
  std::vector<std::shared_ptr<MediaAssetTrack>> tracks_;
  std::shared_ptr<Demuxer> demuxer_;
  // Held by Load while it sets up demuxer_ and by Interrupt, but not while the demuxer opens.
  std::mutex mutex_;
  // Set by Interrupt and not cleared again, so later loads of this object also end as interrupted.
  bool interrupted_ = false;
  IOSourceParam ioSourceParam_;
  // Empty until the caller chooses, in which case Load leaves the demuxer's own default alone.
  std::optional<bool> fastParse_;
  std::optional<bool> enableMjpegDemuxer_;
  std::shared_ptr<std::vector<FrameTimeEntity>> fullVideoPtsList_;
  // Non-null exactly when the location is a playlist; nearly every operation tests it first.
  std::shared_ptr<EmuAsset> emuAsset_;
  // Both hints use -1 for "none", which forces a search without a starting point.
  int32_t nextPacketIndexHint_ = -1;
  int32_t keyframeIndexHint_ = -1;
  NextPicturePts nextPicturePts_;
};

}  // namespace zor
