/*
 * Serves one media location, either through a Demuxer or by forwarding to an EmuAsset; the
 * constructor makes that choice once from the location's type. For a media file, Load opens the
 * demuxer and builds one track per stream, after which NextSample reads packets and attaches their
 * source times. Video packets also get details of upcoming pictures and keyframes, found with two
 * index hints that carry over from packet to packet and that Seek resets. A mutex covers the
 * handover of the demuxer between Load and Interrupt.
 */
#include "asset/media_asset.h"

#include "asset/emu_json.h"
#include "av_toolbox/av_stream_index.h"
#include "llog.h"

namespace zor {

namespace {

constexpr double kKeyframeLookAheadMs = 5000.0;

}  // namespace

MediaAsset::MediaAsset(const std::string& location, int64_t value)
    : uri_(std::make_shared<AUri>(location, value)), demuxerSetting_(value) {
  if (CheckEmuJsonType(location) != kEmuJsonNotPlaylist) emuAsset_ = std::make_shared<EmuAsset>(location, value);
}

MediaAsset::~MediaAsset() = default;

std::shared_ptr<Error> MediaAsset::Load() {
  if (emuAsset_) return emuAsset_->Load();
  PerformanceTrackingObj timer("MediaAsset::Load");
  tracks_.clear();
  nextPicturePts_ = NextPicturePts();
  std::shared_ptr<Demuxer> demuxer;
  {
    // Creating and configuring the demuxer under the lock leaves Interrupt two cases: it ran
    // earlier and its flag is seen here, or it runs later and finds demuxer_ to interrupt.
    std::lock_guard<std::mutex> lock(mutex_);
    demuxer_ = std::make_shared<Demuxer>(uri_->GetUrl(), demuxerSetting_);
    if (interrupted_)
      return NewErrorWithDescription(kErrorLoadInterrupted, kMediaAssetErrorDomain, "load interrupted");
    // This changes the stored parameters themselves, so GetIOSourceParam shows both switches off
    // after loading a local file.
    if (!uri_->IsRemote()) {
      ioSourceParam_.enableBuffering = false;
      ioSourceParam_.enableFileCache = false;
    }
    demuxer_->SetIOSourceParam(ioSourceParam_);
    if (fastParse_) demuxer_->set_fast_parse(*fastParse_);
    if (enableMjpegDemuxer_) demuxer_->set_enable_mjpeg_demuxer(*enableMjpegDemuxer_);
    demuxer = demuxer_;
  }
  // Opened outside the lock, through a local pointer: opening may block for long, and Interrupt
  // needs the mutex to stop it.
  const int ret = demuxer->Open(nullptr, nullptr);
  if (ret != 0) return NewAVError(ret, "open demuxer");
  // Tracks are added in stream order, because NextSample uses a packet's stream index as an index
  // into tracks_.
  for (int i = 0; i < demuxer->nb_streams(); ++i)
    tracks_.push_back(std::make_shared<MediaAssetTrack>(demuxer->StreamAtIndex(unsigned(i))));
  return nullptr;
}

void MediaAsset::SetIOSourceParam(const IOSourceParam& param) {
  if (emuAsset_) return emuAsset_->SetIOSourceParam(param);
  ioSourceParam_ = param;
}

void MediaAsset::SetFastParse(bool fast) {
  if (emuAsset_) return emuAsset_->SetFastParse(fast);
  fastParse_ = fast;
}

void MediaAsset::SetEnableMjpegDemuxer(bool enable) {
  if (emuAsset_) return emuAsset_->SetEnableMjpegDemuxer(enable);
  enableMjpegDemuxer_ = enable;
}

const std::vector<std::shared_ptr<MediaAssetTrack>>& MediaAsset::Tracks() const {
  return emuAsset_ ? emuAsset_->Tracks() : tracks_;
}

// Sets out only on success. Calling it before Load gives an EINVAL error.
std::shared_ptr<Error> MediaAsset::NextSample(std::shared_ptr<MediaSample>& out) {
  if (emuAsset_) return emuAsset_->NextSample(out);
  if (!demuxer_) return NewAVError(AVERROR(EINVAL), "read packet");
  std::shared_ptr<KOVPacket> packet;
  const int ret = demuxer_->NextPacket(packet);
  if (ret != 0) return NewAVError(ret, "read packet");
  out = std::make_shared<MediaSample>(packet);
  // A packet whose stream has no track is still returned, but without times or video details.
  if (packet && packet->stream_index >= 0 && size_t(packet->stream_index) < tracks_.size()) {
    const double t = TimestampToMs(packet->pts, tracks_[size_t(packet->stream_index)]->timeBase);
    out->meta->srcTimeMs = t;
    // A plain file is a single segment 0, so its clip time equals its source time.
    IdxTimed position(0, t);
    position.clipTimeMs = t;
    out->meta->srcIdxTimed = position;
    SetVideoMeta(packet, out->meta);
  }
  return nullptr;
}

void MediaAsset::SetVideoMeta(const std::shared_ptr<KOVPacket>& packet, const std::shared_ptr<MediaSampleMeta>& meta) {
  const AVStream* stream = demuxer_->video_stream();
  if (!stream || packet->stream_index != stream->index) return;
  // The search uses the hint left by the previous packet; the hint moves on to this packet only
  // afterwards.
  const int64_t next = nextPicturePts_.Find(stream, packet->dts, packet->pts, nextPacketIndexHint_);
  meta->SetExtra(kMetaKeyNextVideoPacketTs, next);
  const int n = AVStreamGetNbEntries(stream);
  const AVIndexEntry* entries = n > 0 ? AVStreamGetIndexEntry(stream, 0) : nullptr;
  nextPacketIndexHint_ = FastSearchNextTimestampIndex(entries, n, packet->dts, nextPacketIndexHint_);
  SetVideoMetaKeyframes(packet, meta);
}

// Finds c, the first keyframe later than the packet, then attaches up to three keyframes within
// the look-ahead and the keyframe the packet belongs to.
void MediaAsset::SetVideoMetaKeyframes(const std::shared_ptr<KOVPacket>& packet,
                                       const std::shared_ptr<MediaSampleMeta>& meta) {
  std::shared_ptr<MediaAssetTrack> track;
  for (const auto& t : TracksWithMediaType(AVMEDIA_TYPE_VIDEO)) {
    if (t->streamIndex == packet->stream_index) {
      track = t;
      break;
    }
  }
  if (!track) return;
  const int64_t p = packet->pts;
  // A packet without a presentation time (a laced frame behind the first) has no place among the keyframes.
  if (p == AV_NOPTS_VALUE) return;
  const std::vector<int64_t>& keys = track->keyframePts;
  const int n = int(keys.size());
  const int hint = keyframeIndexHint_;
  // Cleared up front and stored again only when a keyframe lies within the look-ahead; otherwise
  // the next packet scans the list from the start.
  keyframeIndexHint_ = -1;

  // First keyframe after p; the hint only shortens the search.
  int c = -1;
  // With keys {0, 1000, 2000} and hint 1, p = 500 gives c = 1, while p = 1000 gives c = 2 because
  // the keyframe must be strictly later.
  if (hint >= 0 && hint < n) {
    if (keys[size_t(hint)] > p)
      c = hint;
    else if (hint + 1 < n && keys[size_t(hint + 1)] > p)
      c = hint + 1;
  }
  if (c < 0) {
    for (int i = 0; i < n; ++i) {
      if (keys[size_t(i)] > p) {
        c = i;
        break;
      }
    }
  }
  if (c < 0) return;

  auto within = [&](int i) {
    int64_t ahead = 0;
    // A difference too large for 64 bits counts as beyond the look-ahead instead of wrapping to a
    // small value.
    return !__builtin_sub_overflow(keys[size_t(i)], p, &ahead) &&
           TimestampToMs(ahead, track->timeBase) <= kKeyframeLookAheadMs;
  };
  // The list stays consecutive and ends at the first keyframe out of reach: for p at 0 s and
  // keyframes at 2, 4 and 6 s it holds the first two.
  if (within(c)) {
    std::vector<int64_t> list = {keys[size_t(c)]};
    if (c + 1 < n && within(c + 1)) {
      list.push_back(keys[size_t(c + 1)]);
      if (c + 2 < n && within(c + 2)) list.push_back(keys[size_t(c + 2)]);
    }
    meta->SetExtra(kMetaKeyNextVideoKeyframes, list);
    keyframeIndexHint_ = c;
  }
  // A key packet is its own keyframe. Otherwise it is the last one not later than p: with keys {0,
  // 1000, 2000} and p = 1500, c is 2 and the result is 1000.
  if (packet->flags & AV_PKT_FLAG_KEY)
    meta->SetExtra(kMetaKeyCurrentVideoKeyframePts, p);
  else if (c >= 1)
    meta->SetExtra(kMetaKeyCurrentVideoKeyframePts, keys[size_t(c - 1)]);
}

std::shared_ptr<Error> MediaAsset::Seek(int streamIndex, int64_t timestamp, int flags) {
  if (emuAsset_) return emuAsset_->Seek(streamIndex, timestamp, flags);
  if (!demuxer_) return NewAVError(AVERROR(EINVAL), "seek");
  // The hints assume reading goes forward. With keys {0, 1000, 2000} and an old hint of 2, a jump
  // back to 500 would accept 2000 as the next keyframe instead of 1000.
  nextPacketIndexHint_ = -1;
  keyframeIndexHint_ = -1;
  const int ret = demuxer_->Seek(streamIndex, timestamp, flags);
  return ret != 0 ? NewAVError(ret, "seek") : nullptr;
}

void MediaAsset::FlushIO() {
  if (emuAsset_) return emuAsset_->FlushIO();
  if (demuxer_) demuxer_->FlushIO();
}

void MediaAsset::Interrupt() {
  if (emuAsset_) return emuAsset_->Interrupt();
  std::lock_guard<std::mutex> lock(mutex_);
  interrupted_ = true;
  if (demuxer_) demuxer_->Interrupt();
}

void MediaAsset::DisposeUnderlyingResource() {
  if (emuAsset_) return emuAsset_->DisposeUnderlyingResource();
  if (demuxer_) demuxer_->DisposeUnderlyingResource();
}

// Built from the demuxer's index without reading packets, then kept; later calls return the same
// shared list. It covers the entries of every video stream, with segment 0 and equal segment and
// clip times.
std::shared_ptr<std::vector<FrameTimeEntity>> MediaAsset::GetFullVideoPtsList() {
  if (emuAsset_) return emuAsset_->GetFullVideoPtsList();
  if (fullVideoPtsList_) return fullVideoPtsList_;
  if (!demuxer_) {
    LOG(2) << "demuxer is null, should load first!";
    return nullptr;
  }
  if (uri_->IsRemote()) LOG(0) << "read full pts list, url: " << UrlForLog(uri_->GetUrl());
  auto list = std::make_shared<std::vector<FrameTimeEntity>>();
  for (int s = 0; s < demuxer_->nb_streams(); ++s) {
    const AVStream* stream = demuxer_->StreamAtIndex(unsigned(s));
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    const int n = AVStreamGetNbEntries(stream);
    for (int e = 0; e < n; ++e) {
      const double t = TimestampToMs(AVStreamGetIndexEntry(stream, e)->timestamp, stream->time_base);
      list->push_back({0, t, t});
    }
  }
  fullVideoPtsList_ = list;
  return list;
}

// Takes the first video track, or the first track when there is no video, and 0 before Load.
// 900000 ticks at 1/90000 give 10000 ms.
double MediaAsset::GetDurationMs() {
  if (emuAsset_) return emuAsset_->GetDurationMs();
  if (tracks_.empty()) return 0.0;
  std::shared_ptr<MediaAssetTrack> track = FirstTrackWithMediaType(AVMEDIA_TYPE_VIDEO);
  if (!track) track = tracks_[0];
  return TimestampToMs(track->duration, track->timeBase);
}

std::map<std::string, std::string> MediaAsset::ReadAllMetaData() {
  if (emuAsset_) return emuAsset_->ReadAllMetaData();
  return demuxer_ ? demuxer_->read_all_metadata() : std::map<std::string, std::string>();
}

int64_t MediaAsset::GetBitrate() const {
  if (emuAsset_) return emuAsset_->GetBitrate();
  return demuxer_ ? demuxer_->bitrate() : 0;
}

}  // namespace zor
