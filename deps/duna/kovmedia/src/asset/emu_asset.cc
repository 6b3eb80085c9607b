/*
 * Opens a playlist's segments on demand and presents them as one set of tracks with clip-long
 * durations. Load parses the playlist, opens the first usable segment and builds the tracks from
 * it; LoadSegment opens the others when reading, seeking or listing frames gets to them. The mutex
 * guards the demuxer list, the demuxer being opened and the interrupt flag against calls from
 * other threads. Loading, seeking and reading also use the list without the lock, so they must not
 * run at the same time as each other.
 */
#include "asset/emu_asset.h"

#include <chrono>

#include "asset/emu_json.h"
#include "av_toolbox/av_stream_index.h"
#include "llog.h"

namespace zor {

const char* const kMediaAssetErrorDomain = "com.zorvalen.kovmedia.asset";

namespace {

std::shared_ptr<Error> LoadInterrupted() {
  return NewErrorWithDescription(kErrorLoadInterrupted, kMediaAssetErrorDomain, "load interrupted");
}

}  // namespace

EmuAsset::EmuAsset(const std::string& location, int64_t demuxerSetting)
    : url_(location), demuxerSetting_(demuxerSetting) {
  const bool isJson = CheckEmuJsonType(location) != kEmuJsonNotPlaylist;
  CHECK(isJson) << " url is not a emu json type, " << UrlForLog(location);
}

EmuAsset::~EmuAsset() = default;

std::shared_ptr<Error> EmuAsset::Load() {
  {
    // An interrupted asset refuses every Load, a repeated one included.
    std::lock_guard<std::mutex> lock(mutex_);
    if (interrupted_) return LoadInterrupted();
  }
  // An asset takes one playlist in its life; a second Load after a successful one is a caller's
  // error.
  CHECK(!emPlaylist_);
  EmuJsonDeserializer reader;
  if (auto error = reader.Deserialize(url_)) return error;
  return Load(reader.playlist_);
}

std::shared_ptr<Error> EmuAsset::Load(const std::shared_ptr<EmPlaylist>& playlist) {
  if (auto error = CheckPlaylist(playlist)) return error;
  // Tracks come from the first usable segment, since an unusable one cannot be opened.
  const int first = playlist->GetFirstValidSegmentIndex();
  emPlaylist_ = playlist;
  {
    // Interrupt and FlushIO may walk the list from another thread while it is being resized.
    std::lock_guard<std::mutex> lock(mutex_);
    demuxers_.assign(size_t(playlist->SegmentCount()), EmuDemuxerItem());
    for (int i = 0; i < playlist->SegmentCount(); ++i) demuxers_[size_t(i)].url = playlist->GetSegment(i).url;
  }
  if (auto error = LoadSegment(first, false)) return error;

  const std::shared_ptr<Demuxer> demuxer = demuxers_[size_t(first)].demuxer;
  // Milliseconds to nanoseconds: 2500 ms is 2500000000 ns, which the rescale below turns into
  // 225000 ticks of 1/90000.
  const int64_t clipNs = int64_t(playlist->TotalDurationMs() * 1e6);
  for (int i = 0; i < demuxer->nb_streams(); ++i) {
    auto track = std::make_shared<MediaAssetTrack>(demuxer->StreamAtIndex(unsigned(i)));
    track->duration = av_rescale_q(clipNs, kNanosecondTimeBase, track->timeBase);
    // Keyframes and frame count describe this one segment, not the clip. The segment's own tracks,
    // kept in its demuxer item, retain them for SetVideoMetaKeyframes.
    track->keyframePts.clear();
    track->nbFrames = 0;
    tracks_.push_back(track);
    if (track->mediaType == AVMEDIA_TYPE_VIDEO) {
      // With several streams of a kind the last one wins. A track's place in tracks_ equals its
      // stream index, which later lookups rely on.
      videoStreamIndex_ = i;
      videoTimeBase_ = track->timeBase;
    } else if (track->mediaType == AVMEDIA_TYPE_AUDIO) {
      audioStreamIndex_ = i;
      audioTimeBase_ = track->timeBase;
    }
  }
  if (tracks_.empty()) return NewAVError(AVERROR_INVALIDDATA, "no track found");

  if (playlist->SameBaseName()) {
    // One file for every segment: one demuxer, rewound at each segment.
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < int(demuxers_.size()); ++i) {
      if (i == first) continue;
      // With the demuxer already set, LoadSegment finds these segments open and returns early.
      demuxers_[size_t(i)].demuxer = demuxer;
      demuxers_[size_t(i)].tracks = demuxers_[size_t(first)].tracks;
    }
  }
  // Reading starts at the beginning of the first usable segment, whatever opening it has consumed.
  if (auto error = ResetSegmentReadPosition(first)) return error;
  // One entry per track, because NextSample indexes this list by stream.
  lastOutput_.assign(tracks_.size(), LastOutput());
  currentSegment_ = first;
  bitrate_ = demuxer->bitrate();
  return nullptr;
}

// Makes sure a segment has an open demuxer. It returns at once if there is one, and fails if the
// asset was interrupted or the segment is unusable.
std::shared_ptr<Error> EmuAsset::LoadSegment(int index, bool /*preload*/) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (interrupted_) return LoadInterrupted();
  CHECK(index >= 0 && size_t(index) < demuxers_.size());
  const EmSegment& segment = emPlaylist_->GetSegment(index);
  if (!segment.Usable())
    return NewErrorWithDescription(kErrorInvalidSegment, kMediaAssetErrorDomain, "invalid segment");
  if (!emPlaylist_->SameBaseName()) {
    // Only the current and the next remote segment keep their connections.
    for (int j = 0; j < int(demuxers_.size()); ++j)
      if (j != index && j != index + 1 && emPlaylist_->GetSegment(j).isRemote) CloseSegmentConnection(j);
  }
  // A segment whose connection was closed above keeps its demuxer object, so it is not opened a
  // second time here.
  if (demuxers_[size_t(index)].demuxer) return nullptr;

  std::shared_ptr<Demuxer> demuxer = CreateDemuxer(index);
  // Must be set before the lock is released, or an Interrupt arriving in between would miss this
  // demuxer.
  opening_ = demuxer;
  // Open can block on the network. Holding the mutex meanwhile would make Interrupt wait for the
  // very work it has to stop.
  lock.unlock();
  const int ret = demuxer->Open(nullptr, nullptr);
  std::vector<std::shared_ptr<MediaAssetTrack>> tracks;
  if (ret == 0) {
    for (int i = 0; i < demuxer->nb_streams(); ++i)
      tracks.push_back(std::make_shared<MediaAssetTrack>(demuxer->StreamAtIndex(unsigned(i))));
  }
  lock.lock();
  opening_.reset();
  // The failed demuxer is not attached, so a later call for this segment starts over with a new
  // one.
  if (ret != 0) return NewAVError(ret, "open demuxer");
  AttachLoadedDemuxer(index, demuxer, tracks);
  return nullptr;
}

std::shared_ptr<Demuxer> EmuAsset::CreateDemuxer(int index) {
  const EmSegment& segment = emPlaylist_->GetSegment(index);
  auto demuxer = std::make_shared<Demuxer>(segment.url, demuxerSetting_);
  ioSourceParam_.enableReconnect = segment.isRemote;
  if (!segment.isRemote) {
    ioSourceParam_.enableBuffering = false;
    ioSourceParam_.enableFileCache = false;
  }
  demuxer->SetIOSourceParam(ioSourceParam_);
  // Passed on only if the caller set it; otherwise the demuxer keeps its own default.
  if (fastParse_) demuxer->set_fast_parse(*fastParse_);
  if (enableMjpegDemuxer_) demuxer->set_enable_mjpeg_demuxer(*enableMjpegDemuxer_);
  return demuxer;
}

void EmuAsset::CloseSegmentConnection(int index) {
  if (demuxers_[size_t(index)].demuxer) demuxers_[size_t(index)].demuxer->DisposeUnderlyingResource();
}

void EmuAsset::AttachLoadedDemuxer(int index, const std::shared_ptr<Demuxer>& demuxer,
                                   const std::vector<std::shared_ptr<MediaAssetTrack>>& tracks) {
  demuxers_[size_t(index)].demuxer = demuxer;
  demuxers_[size_t(index)].tracks = tracks;
  // The look-ahead state belongs to the video stream read before, so a new demuxer starts with a
  // fresh one.
  nextPicturePts_ = NextPicturePts();
}

// Needed between segments of one shared file too: the demuxer still stands where the previous
// segment stopped.
std::shared_ptr<Error> EmuAsset::ResetSegmentReadPosition(int index) {
  const int ret = demuxers_[size_t(index)].demuxer->Seek(0, 0, 0);
  return ret != 0 ? NewAVError(ret, "seek to start") : nullptr;
}

// Must not be called on the last segment, as LoadSegment checks the index. The index moves first,
// so after an error the asset already stands on the new segment.
std::shared_ptr<Error> EmuAsset::GotoNextSegment() {
  ++currentSegment_;
  LOG(0) << this << " goto next segment " << currentSegment_;
  if (auto error = LoadSegment(currentSegment_, false)) return error;
  return ResetSegmentReadPosition(currentSegment_);
}

std::shared_ptr<Error> EmuAsset::Seek(int streamIndex, int64_t timestamp, int flags) {
  LOG(1) << this << " seek stream: " << streamIndex << " ts " << timestamp;
  return SeekToSegment(streamIndex, timestamp, flags);
}

std::shared_ptr<Error> EmuAsset::SeekToSegment(int streamIndex, int64_t timestamp, int flags) {
  if (tracks_.empty()) return NewAVError(AVERROR(EINVAL), "not loaded");
  const AVRational timeBase = streamIndex == audioStreamIndex_ ? audioTimeBase_ : videoTimeBase_;
  IdxTimestamp position;
  // A timestamp outside the clip is only logged; the seek goes on to the clamped position.
  if (!emPlaylist_->MapClipSrcTsToSegmentSrcTs(timestamp, timeBase, position))
    LOG(2) << "MapClipSrcTsToSegmentSrcTs failed, " << timestamp;
  currentSegment_ = position.segmentIndex;
  // Otherwise the first packet after a seek back to the same spot would pass for a duplicate and
  // have its timestamp shifted.
  lastOutput_.assign(tracks_.size(), LastOutput());
  LOG(1) << "seek to segment pts: " << position;
  if (auto error = LoadSegment(position.segmentIndex, false)) return error;
  EmuDemuxerItem& item = demuxers_[size_t(position.segmentIndex)];
  // The remembered index entry belongs to the old read position.
  item.nextIndexHint = -1;
  int64_t target = position.timestamp;
  // The position is in the asset track's time base, but the demuxer expects the segment's own:
  // 45000 in 1/90000 becomes 24000 in 1/48000, both half a second.
  if (streamIndex >= 0 && size_t(streamIndex) < tracks_.size())
    target = av_rescale_q(target, tracks_[size_t(streamIndex)]->timeBase,
                          SegmentTimeBase(position.segmentIndex, streamIndex));
  const int ret = item.demuxer->Seek(streamIndex, target, flags);
  return ret != 0 ? NewAVError(ret, "seek") : nullptr;
}

std::shared_ptr<std::vector<FrameTimeEntity>> EmuAsset::GetFullVideoPtsList() {
  // The list is built once and then shared, so callers get the same vector and later calls do no
  // I/O.
  if (fullVideoPtsList_) return fullVideoPtsList_;
  if (!emPlaylist_) {
    LOG(2) << "playlist is null, should load first!";
    return nullptr;
  }
  const auto start = std::chrono::steady_clock::now();
  fullVideoPtsList_ = std::make_shared<std::vector<FrameTimeEntity>>();
  for (int i = 0; i < emPlaylist_->SegmentCount(); ++i) {
    // A segment that fails to open adds no frames. Later segments keep their clip times, as these
    // come from the declared durations.
    if (auto error = LoadSegment(i, false)) {
      LOG(2) << "load segment " << i << " failed. " << *error;
      continue;
    }
    const std::shared_ptr<Demuxer>& demuxer = demuxers_[size_t(i)].demuxer;
    for (int s = 0; s < demuxer->nb_streams(); ++s) {
      const AVStream* stream = demuxer->StreamAtIndex(unsigned(s));
      if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && AVStreamGetNbEntries(stream) > 0) {
        PickVideoStreamPts(i, stream);
        // One video stream per segment is enough; a second would list the same stretch of the clip
        // twice.
        break;
      }
    }
  }
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  LOG(0) << "read full pts list, cost: " << double(us.count()) / 1000.0 << "ms, url: " << UrlForLog(url_);
  return fullVideoPtsList_;
}

void EmuAsset::PickVideoStreamPts(int index, const AVStream* stream) {
  const double segmentMs = emPlaylist_->GetSegment(index).totalSrcDurationMs;
  const int n = AVStreamGetNbEntries(stream);
  for (int e = 0; e < n; ++e) {
    const int64_t timestamp = AVStreamGetIndexEntry(stream, e)->timestamp;
    const double t = TimestampToMs(timestamp, stream->time_base);
    // Frames past the declared end do not belong to the clip.
    if (t - segmentMs > EmPlaylist::kEpsilonMs) continue;
    const IdxTimestamp position(index, timestamp);
    int64_t clipTs = 0;
    if (!emPlaylist_->MapSegmentSrcTsToClipSrcTs(position, stream->time_base, clipTs))
      LOG(2) << "MapSegmentSrcTsToClipSrcTs failed, " << position;
    // After a first segment of 1000 ms, an entry at 500 ms in segment 1 is stored as index 1, 500
    // ms in the segment and 1500 ms on the clip.
    fullVideoPtsList_->push_back({index, t, TimestampToMs(clipTs, stream->time_base)});
  }
}

void EmuAsset::Interrupt() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The flag makes later LoadSegment calls fail, while the calls below reach work already running,
  // including an open that is not yet in the list.
  interrupted_ = true;
  if (opening_) opening_->Interrupt();
  for (auto& item : demuxers_)
    if (item.demuxer) item.demuxer->Interrupt();
}

void EmuAsset::FlushIO() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& item : demuxers_)
    if (item.demuxer) item.demuxer->FlushIO();
}

void EmuAsset::DisposeUnderlyingResource() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& item : demuxers_)
    if (item.demuxer) item.demuxer->DisposeUnderlyingResource();
}

std::map<std::string, std::string> EmuAsset::ReadAllMetaData() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The answer comes from the first segment in order that has a demuxer, and is empty before
  // anything is opened.
  for (auto& item : demuxers_)
    if (item.demuxer) return item.demuxer->read_all_metadata();
  return {};
}

}  // namespace zor
