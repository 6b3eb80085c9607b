// Reading a playlist's packets as one clip: segment ends, clip timestamps, look-ahead values.
#include <algorithm>
#include <cmath>

#include "asset/emu_asset.h"
#include "av_toolbox/av_stream_index.h"
#include "llog.h"

namespace zor {

namespace {

constexpr double kKeyframeLookAheadMs = 5000.0;
constexpr size_t kMaxKeyframes = 3;

}  // namespace

// The stream must be a valid index into tracks_, because the fallback does not check it.
AVRational EmuAsset::SegmentTimeBase(int segment, int stream) const {
  const auto& own = demuxers_[size_t(segment)].tracks;
  if (stream >= 0 && size_t(stream) < own.size() && own[size_t(stream)]) return own[size_t(stream)]->timeBase;
  return tracks_[size_t(stream)]->timeBase;
}

// Loops until a packet can be delivered, moving through segments on the way. `out` is written only
// on success, and the first error ends the call.
std::shared_ptr<Error> EmuAsset::NextSample(std::shared_ptr<MediaSample>& out) {
  if (tracks_.empty()) return NewAVError(AVERROR(EINVAL), "not loaded");
  for (;;) {
    const int s = currentSegment_;
    if (auto error = LoadSegment(s, false)) return error;
    std::shared_ptr<Demuxer> demuxer = demuxers_[size_t(s)].demuxer;
    CHECK(demuxer != nullptr);
    const AVStream* video = demuxer->video_stream();

    std::shared_ptr<KOVPacket> packet;
    const int ret = demuxer->NextPacket(packet);
    if (ret == AVERROR_EOF) {
      // The end of a file is the end of the clip only in the last segment; elsewhere reading goes
      // on in the next one.
      if (IsLastSegment(s)) return NewAVError(AVERROR_EOF, "EmuNextPacket");
      if (auto error = GotoNextSegment()) return error;
      continue;
    }
    if (ret != 0) return NewAVError(ret, "NextPacket");
    if (!packet) continue;

    const int kind = ProcessPacket(s, packet);
    if (kind == -1) continue;
    // The declared duration ends a segment even if its file goes on. Packets of other streams not
    // read by then are left out.
    if (kind == 1) {
      if (IsLastSegment(s)) return NewAVError(AVERROR_EOF, "EmuNextPacket2");
      if (auto error = GotoNextSegment()) return error;
      continue;
    }

    // Times are read in the segment's own time base and given out in the asset track's.
    const int stream = packet->stream_index;
    const AVRational tb = tracks_[size_t(stream)]->timeBase;
    const AVRational segmentTb = SegmentTimeBase(s, stream);
    const double t = TimestampToMs(packet->pts, segmentTb);
    int64_t clipTs = 0;
    // A failed mapping is only logged, and the packet goes out with the clamped clip time.
    if (!emPlaylist_->MapSegmentSrcTsToClipSrcTs(IdxTimestamp(s, packet->pts), segmentTb, tb, clipTs))
      LOG(3) << "map segment src time " << IdxTimed(s, t) << " failed.";

    LastOutput& last = lastOutput_[size_t(stream)];
    // Two source times can land on one clip tick, for example around a segment boundary. If the
    // stream's last output was 90000 and this one is 90000 too, it goes out as 90001.
    if (last.clipTimestamp != AV_NOPTS_VALUE && last.clipTimestamp == clipTs) {
      LOG(2) << "same pts detected!!!. current srcTimeMs: " << IdxTimed(s, t)
             << " last srcTimeMs: " << IdxTimed(last.segmentIndex, last.segmentTimeMs);
      clipTs += 1;
    }

    out = std::make_shared<MediaSample>(packet);
    IdxTimed position(s, t);
    // Taken after the shift above, so the sample's clip time matches the timestamp the packet will
    // carry.
    position.clipTimeMs = TimestampToMs(clipTs, tb);
    out->meta->srcIdxTimed = position;
    // This call and the next compare the packet with the segment's own index and keyframes, so
    // they must run before its pts is replaced by the clip's.
    SetNextVideoTimestamp(video, packet, s, out->meta);
    SetVideoMetaKeyframes(packet, s, out->meta);
    packet->pts = clipTs;
    if (av_cmp_q(segmentTb, tb) != 0) {
      // A missing dts is a marker, not a time, and must stay as it is.
      if (packet->dts != AV_NOPTS_VALUE) packet->dts = av_rescale_q(packet->dts, segmentTb, tb);
      packet->duration = av_rescale_q(packet->duration, segmentTb, tb);
    }
    last = {s, clipTs, t};
    return nullptr;
  }
}

// Decides by the declared duration. In a 2000 ms segment that is not the last, a video packet at
// 2000 returns 1 and an audio packet there returns -1; in the last segment the video packet
// returns 0.
int EmuAsset::ProcessPacket(int segment, const std::shared_ptr<KOVPacket>& packet) {
  // A later segment may have more streams than the one the tracks were built from.
  if (packet->stream_index < 0 || size_t(packet->stream_index) >= tracks_.size()) return -1;
  // A segment's stream of another kind or codec than the clip's track of its index is not that track.
  const size_t i = size_t(packet->stream_index);
  const auto& own = demuxers_[size_t(segment)].tracks;
  if (i < own.size() && own[i] &&
      (own[i]->mediaType != tracks_[i]->mediaType || own[i]->codecId != tracks_[i]->codecId))
    return -1;
  const double p = TimestampToMs(packet->pts, SegmentTimeBase(segment, packet->stream_index));
  const double d = emPlaylist_->GetSegment(segment).totalSrcDurationMs;
  const bool isVideo = packet->stream_index == videoStreamIndex_;
  const bool atEnd = std::fabs(p - d) <= EmPlaylist::kEpsilonMs;
  if (IsLastSegment(segment) && isVideo && atEnd) {
    // The clip's final frame, exactly at its end, is delivered.
    LOG(2) << "!!! video pktMs " << IdxTimed(segment, p) << " equal to segment durationMs";
    return 0;
  }
  // Only video closes a segment. Other streams past the end are dropped one by one, since video
  // packets may still be due. Without a video track a segment ends with its file.
  if (p - d > EmPlaylist::kEpsilonMs || atEnd) return isVideo ? 1 : -1;
  return 0;
}

void EmuAsset::SetNextVideoTimestamp(const AVStream* video, const std::shared_ptr<KOVPacket>& packet, int segment,
                                     const std::shared_ptr<MediaSampleMeta>& meta) {
  if (!video || packet->stream_index != videoStreamIndex_) return;
  EmuDemuxerItem& item = demuxers_[size_t(segment)];
  const int n = AVStreamGetNbEntries(video);
  const int hint = item.nextIndexHint;
  const AVIndexEntry* entries = n > 0 ? AVStreamGetIndexEntry(video, 0) : nullptr;
  // A result of n means no later entry in this segment's index, and is handled below like a
  // missing next picture.
  const int k = FastSearchNextTimestampIndex(entries, n, packet->dts, hint);
  const int64_t q = nextPicturePts_.Find(video, packet->dts, packet->pts, hint);

  IdxTimestamp position;
  if (k == n || q == AV_NOPTS_VALUE) {
    if (IsLastSegment(segment)) {
      // The explicit no-value entry tells the reader of the sample that no further video packet
      // follows in the clip.
      meta->SetExtra(kMetaKeyNextVideoPacketTs, int64_t(AV_NOPTS_VALUE));
      return;
    }
    position = IdxTimestamp(segment + 1, 0);  // the next segment's start
  } else if (k >= 0) {
    position = IdxTimestamp(segment, q);
  }
  // Kept per segment, so the search for the next packet can start from here.
  item.nextIndexHint = k;
  if (!position.Valid()) return;
  int64_t clipTs = 0;
  // The position counts in the segment stream's time base, the stored value in the clip's video
  // time base.
  if (emPlaylist_->MapSegmentSrcTsToClipSrcTs(position, video->time_base, videoTimeBase_, clipTs))
    meta->SetExtra(kMetaKeyNextVideoPacketTs, clipTs);
  else
    LOG(2) << "MapSegmentSrcTsToClipSrcTs failed, " << position;
}

void EmuAsset::SetVideoMetaKeyframes(const std::shared_ptr<KOVPacket>& packet, int segment,
                                     const std::shared_ptr<MediaSampleMeta>& meta) {
  std::shared_ptr<MediaAssetTrack> track;
  // Searches the segment's own tracks, because Load cleared the keyframe lists of the asset's
  // tracks.
  for (const auto& t : demuxers_[size_t(segment)].tracks) {
    if (t->mediaType == AVMEDIA_TYPE_VIDEO && t->streamIndex == packet->stream_index) {
      track = t;
      break;
    }
  }
  if (!track) return;
  const std::vector<int64_t>& keys = track->keyframePts;
  const int64_t p = packet->pts;
  std::vector<IdxTimestamp> candidates;
  // The keys must be in ascending order. The search starts strictly after the packet, so a
  // keyframe does not list itself. With keys at 0, 2000, 4000 and 6000 ms, a packet at 0 gets 2000
  // and 4000, as 6000 is beyond the 5000 ms limit.
  for (auto it = std::upper_bound(keys.begin(), keys.end(), p); it != keys.end() && candidates.size() < kMaxKeyframes;
       ++it) {
    if (TimestampToMs(*it - p, track->timeBase) > kKeyframeLookAheadMs) break;
    candidates.emplace_back(segment, *it);
  }
  if (candidates.empty()) {
    if (IsLastSegment(segment)) return;
    // With no keyframe near enough in this segment, the start of the next one stands in. The last
    // segment has no such start, so nothing is attached.
    candidates.emplace_back(segment + 1, 0);
  }
  std::vector<int64_t> clipKeys;
  for (const auto& c : candidates) {
    int64_t clipTs = 0;
    // A keyframe past the segment's declared end does not map. Later ones would not either, so the
    // loop stops and keeps those already found.
    if (!emPlaylist_->MapSegmentSrcTsToClipSrcTs(c, track->timeBase, videoTimeBase_, clipTs)) break;
    clipKeys.push_back(clipTs);
  }
  if (!clipKeys.empty()) meta->SetExtra(kMetaKeyNextVideoKeyframes, clipKeys);
}

}  // namespace zor
