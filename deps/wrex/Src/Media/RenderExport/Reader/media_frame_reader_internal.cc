/*
 * Pulls packets from one file, feeds them to the decoder of their stream and hands back one
 * stamped sample per call. NextPacket reads, Decode and SendEOF yield frames, and SetMeta stamps
 * them. NextSampleInternal sets the order of sources: the frame found by an accurate seek, cached
 * packets, the file, then what the decoders still hold. In synchronous mode the caller's thread
 * does this work; in asynchronous mode Produce does it for the queue, sharing the pending seek,
 * the tracks and the interrupt state with callers under separate mutexes. A seek or read needs a
 * successful open first.
 */
#include "media_frame_reader_internal.h"

#include <chrono>
#include <cmath>

#include "av_toolbox/ffmpeg_setup.h"
#include "llog.h"
#include "compare.h"
#include "sample_time.h"

namespace wrex {

namespace {

using K = zor::OutputSettingKey;

double FrameMs(const std::shared_ptr<zor::MediaSample>& sample, const zor::MediaAssetTrack& track) {
  return PtsToMs(sample->frame->pts, track.timeBase);
}

double PacketMs(const std::shared_ptr<zor::MediaSample>& packet, const zor::MediaAssetTrack& track) {
  return PtsToMs(packet->packet->pts, track.timeBase);
}

}  // namespace

MediaFrameReaderInternal::MediaFrameReaderInternal(const std::string& url, int64_t option)
    : url_(url), option_(option) {
  CHECK(!url.empty());
}

MediaFrameReaderInternal::~MediaFrameReaderInternal() {
  LOG(1) << " MediaFrameReaderInternal destruct " << this;
  // The decode thread stops before what it uses goes.
  asyncQueue_.reset();
  LOG(1) << " MediaFrameReaderInternal destruct suc " << this;
}

std::shared_ptr<FError> MediaFrameReaderInternal::Init(bool videoOnly, bool async, bool hwDecode) {
  if (!async) return InitInternal(videoOnly, hwDecode);
  // Only stores the work, so success here says nothing about the file; a failed open comes out of
  // NextSample as the result of an item. The lambda holds a bare this, so the queue must not
  // outlive the reader.
  asyncQueue_ = std::make_shared<brenk::AutoQueue<std::shared_ptr<Data>>>(
      kAsyncQueueSize, [this, videoOnly, hwDecode](bool* end) { return Produce(videoOnly, hwDecode, end); });
  return kWrexNoError;
}

std::shared_ptr<FError> MediaFrameReaderInternal::Seek(double ms, bool accurate) {
  if (!asyncQueue_) return SeekInternal(ms, accurate);
  // Only notes the target for the next Produce call. A second seek before then replaces the first,
  // and a seek that fails is reported by NextSample, not here.
  std::lock_guard<std::mutex> lock(pendingSeekMutex_);
  pendingSeekAccurate_ = accurate;
  pendingSeekMs_ = ms;
  return kWrexNoError;
}

std::shared_ptr<FError> MediaFrameReaderInternal::SeekToAdjustTime(double ms, bool accurate) {
  // Read once, because the decode thread may replace the default duration during this call, and
  // the division and the multiplication must use the same value.
  const double frame = frameDurationMs_;
  // A time on a frame boundary keeps its frame although the division falls just short of it.
  const double frames = ms / frame;
  // At 40 ms a frame, 100 ms gives 2.5 frames, which is cut to 2 and seeks to 80 ms. A quotient
  // that equal() takes for 3 becomes 3 and seeks to 120 ms, where plain truncation could give 80.
  const double whole = std::round(frames);
  return Seek(int32_t(equal(frames, whole) ? whole : frames) * frame, accurate);
}

std::shared_ptr<FError> MediaFrameReaderInternal::NextSample(std::shared_ptr<zor::MediaSample>& sample, int) {
  if (!asyncQueue_) return NextSampleInternal(sample, -1);
  const std::shared_ptr<Data> item = asyncQueue_->Next();
  // Open and seek failures of the decode thread surface here. On success the sample may still be
  // null, which means the end of the file.
  if (item->result != kWrexNoError) return item->result;
  sample = item->sample;
  return kWrexNoError;
}

std::shared_ptr<zor::MediaAssetTrack> MediaFrameReaderInternal::GetVideoTrack() const {
  // The wait reports nothing back: after a timeout ReadyTrack gives null, the same as after a
  // failed open.
  if (asyncQueue_) WaitAsyncDecode(kTrackWaitMs);
  return ReadyTrack(videoTrack_);
}

std::shared_ptr<zor::MediaAssetTrack> MediaFrameReaderInternal::GetAudioTrack() const {
  if (asyncQueue_) WaitAsyncDecode(kTrackWaitMs);
  return ReadyTrack(audioTrack_);
}

// The tracks are written before they are marked ready, under the same lock.
std::shared_ptr<zor::MediaAssetTrack> MediaFrameReaderInternal::ReadyTrack(
    const std::shared_ptr<zor::MediaAssetTrack>& track) const {
  // The parameter is a reference to the member, so the pointer is copied only once this lock is
  // held.
  std::lock_guard<std::mutex> lock(tracksMutex_);
  return tracksReady_ ? track : nullptr;
}

void MediaFrameReaderInternal::StartAsync() {
  if (asyncQueue_ && !asyncQueue_->IsStarted()) asyncQueue_->Start();
}

void MediaFrameReaderInternal::Interrupt() {
  std::shared_ptr<MediaPacketReader> reader;
  {
    // Setting the flag and taking the reader under one lock pairs with InitInternal, which stores
    // the reader and reads the flag under it. Whichever comes second sees the other's write, so an
    // interrupt is not lost between them. The reader is then called outside the lock through its
    // own shared pointer.
    std::lock_guard<std::mutex> lock(interruptMutex_);
    interrupt_ = true;
    reader = packetReader_;
  }
  if (!init_) LOG(3) << " interrupt when not init";
  // An open in progress is interrupted too; one not begun yet sees interrupt_.
  if (reader) reader->Interrupt();
  // The outputs are assigned without a lock while opening, so they may be touched only after init_
  // has been seen true.
  if (init_) {
    if (videoOutput_) videoOutput_->Interrupt();
    if (audioOutput_) audioOutput_->Interrupt();
  }
}

void MediaFrameReaderInternal::WaitAsyncDecode(int ms) const {
  PerformanceTrackingObj timer("WaitAsyncDecode");
  std::unique_lock<std::mutex> lock(tracksMutex_);
  // The flag is tested again on each wakeup, so a spurious one does not end the wait early, and
  // tracks that are already known cost no wait.
  if (!tracksReady_ &&
      !tracksCond_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return tracksReady_; }))
    LOG(3) << "GetVideoTrack wait timeout " << ms;
}

void MediaFrameReaderInternal::MarkTracksReady(bool clearTracks) {
  std::lock_guard<std::mutex> lock(tracksMutex_);
  // A failed open may have stored its tracks before the decoder failed; they are dropped so that
  // nobody is given tracks that cannot be read.
  if (clearTracks) {
    videoTrack_.reset();
    audioTrack_.reset();
  }
  tracksReady_ = true;
  tracksCond_.notify_one();
}

std::shared_ptr<FError> MediaFrameReaderInternal::InitInternal(bool videoOnly, bool hwDecode) {
  PerformanceTrackingObj timer("MediaFrameReaderInternal::InitInternal");
  CHECK(decoders_.empty()) << " init when error decoders_ cnt " << decoders_.size();
  zor::InitFFmpeg();
  auto reader = std::make_shared<MediaPacketReader>();
  bool interrupted = false;
  {
    std::lock_guard<std::mutex> lock(interruptMutex_);
    packetReader_ = reader;
    interrupted = interrupt_;
  }
  // Covers an interrupt that came before the reader was stored; Interrupt had no reader to call
  // then.
  if (interrupted) reader->Interrupt();
  if (auto error = reader->Init(url_, option_)) return error;
  {
    // Written under the lock but not yet marked ready: getters keep giving null until the decoders
    // are open as well.
    std::lock_guard<std::mutex> lock(tracksMutex_);
    videoTrack_ = reader->GetVideoTrack();
    if (!videoOnly) audioTrack_ = reader->GetAudioTrack();
  }
  const AVRational rate = videoTrack_->rFrameRate;
  if (rate.num != 0 && rate.den != 0) {
    // 30000/1001 gives about 33.37 ms a frame and a largest gap of about 35.37 ms. The extra 2 ms
    // leave room for timestamps rounded to the track's time base. Without a usable rate both
    // values keep their 35 ms default.
    frameDurationMs_ = 1000.0 / (double(rate.num) / double(rate.den));
    maxFrameGapMs_ = frameDurationMs_ + 2.0;
  } else {
    LOG(3) << " no real base frame rate";
  }
  videoStreamIndex_ = videoTrack_->streamIndex;
  if (!hwDecode) LOG(3) << " force sw decode in media frame reader";

  zor::OutputSettings settings = {
      {K::kEnableVideoHwaccel, hwDecode}, {K::kCopyVideoHwaccel, false}, {K::kFixOutputKeyFrame, true}};
  // Runs after the defaults are filled in, so the callback can override any of them. It applies to
  // video alone; audio gets default settings.
  if (settingsCallback_) settingsCallback_(settings);
  auto video = std::make_shared<MediaFrameOutput>(videoTrack_, settings);
  video->SetVideoDecoderListener(listener_);
  videoOutput_ = video;
  if (auto error = video->Init()) return error;
  decoders_[videoStreamIndex_] = std::make_shared<DecoderInfo>(DecoderInfo{video, false});

  if (audioTrack_) {
    auto audio = std::make_shared<MediaFrameOutput>(audioTrack_, zor::OutputSettings());
    audioOutput_ = audio;
    if (auto error = audio->Init()) {
      LOG(3) << " audio out put init error?";
      // Takes the video decoder out again, so a failed open leaves the map empty, as the CHECK at
      // the top requires.
      decoders_.clear();
      return error;
    }
    decoders_[audioTrack_->streamIndex] = std::make_shared<DecoderInfo>(DecoderInfo{audio, false});
    audioStreamIndex_ = audioTrack_->streamIndex;
  }
  // Must come after the outputs are assigned, since Interrupt uses them without a lock as soon as
  // this reads true.
  init_ = true;
  MarkTracksReady(false);
  LOG(1) << " improve track got ";
  return kWrexNoError;
}

std::shared_ptr<FError> MediaFrameReaderInternal::SeekInternal(double ms, bool accurate) {
  CHECK(init_) << " seek but not init";
  // Done before any state is reset, so a failed seek leaves the decoders and the pending sample as
  // they were.
  if (auto error = packetReader_->Seek(ms)) return error;
  seekTimeMs_ = ms;
  // A negative value switches off the gap check in SetMeta for the first frame after the seek,
  // whose time may jump either way.
  lastVideoSrcTimeMs_ = -1.0;
  for (auto& entry : decoders_) {
    // Only a decoder that was given a packet since its last flush has anything to flush.
    if (!entry.second->started) continue;
    entry.second->output->Flush();
    entry.second->started = false;
  }
  audioPacketCache_.clear();
  audioPreroll_.reset();
  pendingSample_.reset();
  // These times belong to key frames read before the seek; left in, they would be matched against
  // the wrong frames afterwards.
  keyframeCodingPts_.clear();
  if (!accurate) return kWrexNoError;

  std::shared_ptr<zor::MediaSample> found;
  // Decodes forward from where the packet reader landed and drops frames before the target. With
  // frames every 40 ms from a key frame at 0 and a target of 100 ms, those at 0, 40 and 80 are
  // dropped and 120 is kept. Audio from the target onwards met on the way goes to the audio cache.
  while (!IsReaderEOF()) {
    std::shared_ptr<zor::MediaSample> packet;
    if (auto error = NextPacket(packet, videoStreamIndex_, ms)) {
      LOG(2) << " seek accurate next packet error";
      return error;
    }
    if (packet) {
      std::shared_ptr<zor::MediaSample> sample;
      if (auto error = Decode(packet, sample)) return error;
      if (sample && greateEqual(FrameMs(sample, *videoTrack_), ms)) {
        found = sample;
        break;
      }
    } else if (!IsReaderEOF()) {
      LOG(3) << " interrupt? not eof but pkt null";
    }
  }
  std::shared_ptr<FError> result = kWrexNoError;
  // The packets ran out first, but the decoder may still hold delayed frames, so it is asked for
  // one. If it has none the seek still succeeds and nothing is pending.
  if (!found) {
    LOG(2) << " seek accurate need send eof";
    if (!IsReaderEOF())
      LOG(3) << " interrupt?: not eof but accurate seek sample null interrupt_ value" << interrupt_;
    result = SendEOF(videoStreamIndex_, found);
  }
  // The frame has already left the decoder, so it is kept here for the next NextSampleInternal
  // call, which returns it before anything else.
  if (result == kWrexNoError && found) pendingSample_ = found;
  return result;
}

std::shared_ptr<FError> MediaFrameReaderInternal::NextPacket(std::shared_ptr<zor::MediaSample>& packet,
                                                             int wantedStream, double timeMs) {
  // A wantedStream of -1 accepts either stream, and a negative timeMs means no accurate seek is
  // running. Success with a null packet means the packet reader had none to give.
  while (!IsReaderEOF()) {
    packet.reset();
    if (auto error = packetReader_->NextPacket(packet, -1)) {
      LOG(3) << " media packet next error " << error->code;
      return error;
    }
    if (!packet) return kWrexNoError;
    const int stream = packet->packet->stream_index;
    // Skips streams nobody decodes, such as audio in video-only mode. Past the video branch below,
    // a packet can therefore only be audio, and audioTrack_ is set.
    if (!decoders_.count(stream)) continue;
    if (stream == videoStreamIndex_) {
      if (wantedStream == -1 || wantedStream == videoStreamIndex_) {
        if (packet->packet->flags & AV_PKT_FLAG_KEY) keyframeCodingPts_.push_back(packet->packet->pts);
        return kWrexNoError;
      }
      videoPacketCache_.push_back(packet);
      if (videoPacketCache_.size() > kPacketCacheWarnSize)
        LOG(3) << " cache video pkt exceed " << videoPacketCache_.size() << " > " << kPacketCacheWarnSize;
      continue;
    }
    const double at = PacketMs(packet, *audioTrack_);
    // Each earlier packet replaces the one before it, so just the last survives. With packets at
    // 960, 981.3 and 1002.7 ms and a seek to 1000, the one at 981.3 is decoded right before 1002.7
    // is kept. Before the first seek seekTimeMs_ is negative and nothing is held back.
    if (seekTimeMs_ >= 0 && less(at, seekTimeMs_)) {
      audioPreroll_ = packet;
      continue;
    }
    if (audioPreroll_) {
      // A frame of AAC overlaps the one before it: without that packet the first frame kept fades in
      // from silence (the encoder's priming packet at a file's start). One that fails to decode is
      // passed over, as it was before.
      std::shared_ptr<zor::MediaSample> dropped;
      auto preroll = std::move(audioPreroll_);
      Decode(preroll, dropped);
    }
    // During an accurate seek audio is never returned, only set aside, because the caller is
    // looking for a video frame.
    if (timeMs >= 0) {
      if (!less(at, timeMs)) audioPacketCache_.push_back(packet);
      continue;
    }
    if (wantedStream != -1 && wantedStream != audioStreamIndex_) {
      audioPacketCache_.push_back(packet);
      if (audioPacketCache_.size() > kPacketCacheWarnSize)
        LOG(3) << " cache audio pkt exceed " << audioPacketCache_.size() << " > " << kPacketCacheWarnSize;
      continue;
    }
    return kWrexNoError;
  }
  return kWrexNoError;
}

std::shared_ptr<FError> MediaFrameReaderInternal::Decode(const std::shared_ptr<zor::MediaSample>& packet,
                                                         std::shared_ptr<zor::MediaSample>& out) {
  const int stream = packet->packet->stream_index;
  const auto itr = decoders_.find(stream);
  CHECK(itr != decoders_.end()) << " not found pkt dec cnt " << decoders_.size() << " for " << StreamKind(stream);
  DecoderInfo& info = *itr->second;
  // A drained decoder takes no more packets until it is flushed, so the packet is dropped and the
  // call succeeds without a frame.
  if (info.output->IsEnd()) {
    LOG(3) << " decode meet eof already? interruput? " << interrupt_ << " decode size " << decoders_.size()
           << " for " << StreamKind(stream);
    return kWrexNoError;
  }
  std::shared_ptr<zor::MediaSample> sample;
  auto result = info.output->DecodePacket(packet, sample, false);
  if (result == kWrexNoError && sample) {
    if (sample->frame) {
      SetMeta(sample, info.output->IsVideo());
      out = sample;
    } else {
      LOG(3) << " output sample frame ??";
    }
  }
  // Set even when decoding failed: the decoder has been given data, so the next seek has to flush
  // it.
  info.started = true;
  return result;
}

std::shared_ptr<FError> MediaFrameReaderInternal::SendEOF(int stream, std::shared_ptr<zor::MediaSample>& out) {
  const auto itr = decoders_.find(stream);
  CHECK(itr != decoders_.end()) << " not found pkt dec cnt " << decoders_.size() << " for " << StreamKind(stream);
  MediaFrameOutput& output = *itr->second->output;
  // Lets callers keep asking after the end: a drained decoder answers with success and no sample.
  if (output.IsEnd()) return kWrexNoError;
  std::shared_ptr<zor::MediaSample> sample;
  auto result = output.SendEOF(sample);
  if (result == kWrexNoError) {
    if (sample) {
      SetMeta(sample, output.IsVideo());
      out = sample;
    } else {
      LOG(1) << " decode eof " << (output.IsVideo() ? " video " : "audio");
    }
  }
  return result;
}

void MediaFrameReaderInternal::SetMeta(const std::shared_ptr<zor::MediaSample>& sample, bool video) {
  if (!sample) return;
  double t = 0.0;
  if (video) {
    const AVFrame* frame = sample->frame.get();
    t = FrameMs(sample, *videoTrack_);
    sample->meta->rotation = videoTrack_->rotate;
    sample->meta->mirrored = videoTrack_->mirrored;
    // As players do: the container's pixel shape before the picture's own; unknown is square.
    const AVRational sar = videoTrack_->sampleAspect.num > 0 ? videoTrack_->sampleAspect : frame->sample_aspect_ratio;
    // A ratio of 4:3 gives about 1.333, while 0:1, meaning unknown, gives 1.0.
    sample->meta->pixelAspect = sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1.0;
    sample->meta->SetExtra("isVideoSample", true);
    // Key packets queue their times in NextPacket and each key frame takes one off, even on a
    // mismatch, so one bad pair does not stall the queue. The comparison only logs; the frame is
    // delivered either way.
    if (frame->key_frame == 1) {
      if (keyframeCodingPts_.empty()) {
        LOG(3) << " keyframeCodingPts_ empty";
      } else {
        if (keyframeCodingPts_.front() != frame->pts)
          LOG(3) << " media key frame pts mismatch (" << frame->pts << " != " << keyframeCodingPts_.front()
                 << ") keyframeCodingPts_ size " << keyframeCodingPts_.size();
        keyframeCodingPts_.pop_front();
      }
    }
    // These checks only log. At 25 frames a second the limit is 42 ms: 40 to 80 passes, while a
    // missing frame makes 40 to 120 a gap of 80 and is reported.
    if (lastVideoSrcTimeMs_ >= 0) {
      if (lessEqual(t, lastVideoSrcTimeMs_))
        LOG(3) << " error decode src new less time " << t << " < " << lastVideoSrcTimeMs_ << " last src time url "
               << url_;
      else if (greate(t - lastVideoSrcTimeMs_, maxFrameGapMs_))
        LOG(3) << " error src time interval exceed " << t - lastVideoSrcTimeMs_ << " > " << maxFrameGapMs_
               << " url " << url_;
    }
    lastVideoSrcTimeMs_ = t;
  } else {
    CHECK(audioTrack_ != nullptr) << " audio track null?";
    t = FrameMs(sample, *audioTrack_);
  }
  SetSrcTime(sample, t);
  SetSrcProgressTime(sample, t);
  SetMediaTime(sample, t);
}

std::shared_ptr<FError> MediaFrameReaderInternal::DrainPacketCache(std::list<std::shared_ptr<zor::MediaSample>>& cache,
                                                                   std::shared_ptr<zor::MediaSample>& out) {
  while (!cache.empty()) {
    const auto packet = cache.front();
    // Removed before decoding, so a packet that fails is not tried again on the next call. The
    // loop stops at the first frame and leaves the rest in the cache.
    cache.pop_front();
    std::shared_ptr<zor::MediaSample> sample;
    if (auto error = Decode(packet, sample)) return error;
    if (sample) {
      out = sample;
      return kWrexNoError;
    }
  }
  return kWrexNoError;
}

std::shared_ptr<FError> MediaFrameReaderInternal::NextSampleInternal(std::shared_ptr<zor::MediaSample>& out,
                                                                     int wantedStream) {
  if (pendingSample_) {
    out = pendingSample_;
    pendingSample_.reset();
    return kWrexNoError;
  }
  std::shared_ptr<zor::MediaSample> sample;
  // A failure while draining a cache is dropped: the next step's result counts.
  if (wantedStream == -1 || wantedStream == audioStreamIndex_) DrainPacketCache(audioPacketCache_, sample);
  if (!sample && (wantedStream == -1 || wantedStream == videoStreamIndex_))
    DrainPacketCache(videoPacketCache_, sample);
  // Runs only when the caches gave nothing, because cached packets were read earlier than whatever
  // the file gives next. A packet may yield no frame yet, so reading goes on until one does.
  while (!sample && !IsReaderEOF()) {
    std::shared_ptr<zor::MediaSample> packet;
    if (auto error = NextPacket(packet, wantedStream, -1)) return error;
    if (packet) {
      if (auto error = Decode(packet, sample)) return error;
    } else {
      CHECK(IsReaderEOF()) << " not eof but pkt null";
    }
  }
  if (!sample && IsReaderEOF()) {
    if (wantedStream == -1) {
      // One decoder is emptied before the next is asked, in order of stream index, one frame per
      // call. When none has a frame left, out stays untouched and the caller sees the end.
      for (auto& entry : decoders_) {
        if (auto error = SendEOF(entry.first, sample)) return error;
        if (sample) break;
      }
    } else if (auto error = SendEOF(wantedStream, sample)) {
      return error;
    }
  }
  if (sample) out = sample;
  return kWrexNoError;
}

std::shared_ptr<MediaFrameReaderInternal::Data> MediaFrameReaderInternal::Produce(bool videoOnly, bool hwDecode,
                                                                                  bool* end) {
  auto data = std::make_shared<Data>();
  // The first call opens the file on the decode thread; later calls skip this.
  if (!init_) {
    data->result = InitInternal(videoOnly, hwDecode);
    if (data->result != kWrexNoError) {
      // Waiters learn at once that there are no tracks.
      MarkTracksReady(true);
      *end = true;
      return data;
    }
  }
  double seekMs = -1.0;
  bool accurate = false;
  {
    std::lock_guard<std::mutex> lock(pendingSeekMutex_);
    // Takes the target and puts -1 back in one step, so a seek runs once and one posted meanwhile
    // waits for the next call. The sample below is then already read from the new position.
    std::swap(seekMs, pendingSeekMs_);
    std::swap(accurate, pendingSeekAccurate_);
  }
  if (greateEqual(seekMs, 0.0)) {
    data->result = SeekInternal(seekMs, accurate);
    if (data->result != kWrexNoError) {
      *end = true;
      return data;
    }
  }
  // At the end of the file this succeeds with a null sample and leaves *end alone; only failures
  // set it.
  data->result = NextSampleInternal(data->sample, -1);
  if (data->result != kWrexNoError) {
    LOG(3) << " media frame reader next error not abort " << data->result->code;
    data->sample.reset();
    *end = true;
  }
  return data;
}

}  // namespace wrex
