// A JSON playlist read as one asset: one demuxer per segment, opened when first needed,
// packets stamped on the clip's continuous timeline.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "asset/em_playlist.h"
#include "asset/media_asset_track.h"
#include "asset/media_sample.h"
#include "av_toolbox/av_error.h"
#include "av_toolbox/demuxer.h"
#include "av_toolbox/iosource/io_source_param.h"
#include "av_toolbox/next_picture_pts.h"

namespace zor {

extern const char* const kMediaAssetErrorDomain;
constexpr int kErrorLoadInterrupted = -57030003;
constexpr int kErrorInvalidSegment = -57012002;

struct EmuDemuxerItem {
  std::string url;
  std::shared_ptr<Demuxer> demuxer;
  std::vector<std::shared_ptr<MediaAssetTrack>> tracks;
  int32_t nextIndexHint = -1;
};

class EmuAsset {
 public:
  EmuAsset(const std::string& location, int64_t demuxerSetting);
  virtual ~EmuAsset();

  void SetIOSourceParam(const IOSourceParam& param) { ioSourceParam_ = param; }
  void SetFastParse(bool fast) { fastParse_ = fast; }
  void SetEnableMjpegDemuxer(bool enable) { enableMjpegDemuxer_ = enable; }

  std::shared_ptr<Error> Load();
  std::shared_ptr<Error> Load(const std::shared_ptr<EmPlaylist>& playlist);

  std::shared_ptr<Error> NextSample(std::shared_ptr<MediaSample>& out);
  // `timestamp` is on the clip's timeline, in the stream's time base.
  std::shared_ptr<Error> Seek(int streamIndex, int64_t timestamp, int flags);

  const std::vector<std::shared_ptr<MediaAssetTrack>>& Tracks() const { return tracks_; }
  double GetDurationMs() const { return emPlaylist_ ? emPlaylist_->TotalDurationMs() : 0.0; }
  int64_t GetBitrate() const { return bitrate_; }
  std::map<std::string, std::string> ReadAllMetaData();
  std::shared_ptr<std::vector<FrameTimeEntity>> GetFullVideoPtsList();

  // Any thread.
  void Interrupt();
  void FlushIO();
  void DisposeUnderlyingResource();

  int CurrentSegment() const { return currentSegment_; }

 private:
  struct LastOutput {
    int32_t segmentIndex = -1;
    int64_t clipTimestamp = AV_NOPTS_VALUE;
    double segmentTimeMs = -1.0;
  };

  std::shared_ptr<Error> SeekToSegment(int streamIndex, int64_t timestamp, int flags);
  std::shared_ptr<Error> GotoNextSegment();
  std::shared_ptr<Error> ResetSegmentReadPosition(int index);
  std::shared_ptr<Error> LoadSegment(int index, bool preload);
  std::shared_ptr<Demuxer> CreateDemuxer(int index);
  void CloseSegmentConnection(int index);
  void AttachLoadedDemuxer(int index, const std::shared_ptr<Demuxer>& demuxer,
                           const std::vector<std::shared_ptr<MediaAssetTrack>>& tracks);
  void PickVideoStreamPts(int index, const AVStream* stream);

  // -1 drop, 1 the segment's end is reached, 0 deliver.
  int ProcessPacket(int segment, const std::shared_ptr<KOVPacket>& packet);
  void SetNextVideoTimestamp(const AVStream* video, const std::shared_ptr<KOVPacket>& packet, int segment,
                             const std::shared_ptr<MediaSampleMeta>& meta);
  void SetVideoMetaKeyframes(const std::shared_ptr<KOVPacket>& packet, int segment,
                             const std::shared_ptr<MediaSampleMeta>& meta);
  bool IsLastSegment(int segment) const { return segment == emPlaylist_->SegmentCount() - 1; }
  // The time base of a segment's own stream; the asset track's when the segment has no such stream.
  AVRational SegmentTimeBase(int segment, int stream) const;

  std::string url_;
  bool interrupted_ = false;
  int64_t demuxerSetting_;
  std::shared_ptr<EmPlaylist> emPlaylist_;
  std::vector<EmuDemuxerItem> demuxers_;
  std::mutex mutex_;
  // The demuxer of a segment being opened, so that Interrupt reaches a slow open too.
  std::shared_ptr<Demuxer> opening_;
  int32_t currentSegment_ = 0;
  IOSourceParam ioSourceParam_;
  std::optional<bool> fastParse_;
  std::optional<bool> enableMjpegDemuxer_;
  std::vector<std::shared_ptr<MediaAssetTrack>> tracks_;
  std::vector<LastOutput> lastOutput_;
  int32_t videoStreamIndex_ = -1;
  int32_t audioStreamIndex_ = -1;
  std::shared_ptr<std::vector<FrameTimeEntity>> fullVideoPtsList_;
  // Of the segment's video stream read last (segments of one file share it).
  NextPicturePts nextPicturePts_;
  AVRational videoTimeBase_ = {1, 1};
  AVRational audioTimeBase_ = {1, 1};
  int64_t bitrate_ = 0;
};

}  // namespace zor
