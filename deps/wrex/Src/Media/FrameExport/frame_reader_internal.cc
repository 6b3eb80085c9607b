/*
 * Pulls the packets of one video track from the asset, feeds them to the decoding stage and
 * returns the frame that comes out, draining the decoder once the file has ended. Init must
 * succeed before Seek or a read. The methods share three pieces of state: eof_ switches from
 * feeding to draining, pendingSample_ holds a frame that an accurate seek has already decoded, and
 * keyframeCodingPts_ queues the times of key packets whose frames are still awaited. A successful
 * move in Seek resets them together with the decoder.
 */
#include "frame_reader_internal.h"

#include <charconv>
#include <iomanip>

#include "compare.h"
#include "llog.h"
#include "sample_time.h"

namespace wrex {

using K = zor::OutputSettingKey;

namespace {

// Signals the ordinary end of reading; a test compares against the literal value.
constexpr int kErrorNoFrameAfterEof = -4001;
constexpr int kErrorNoKeyPacketTillEof = -4002;
constexpr int kErrorNoVideoTrack = -4005;
constexpr int kErrorSeekNoSample = -4007;

// The whole text as a decimal int.
bool ParseDecimalInt(const std::string& text, int* value) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  auto [ptr, ec] = std::from_chars(begin, end, *value);
  // The pointer test refuses trailing text: "30" is accepted as 30, while "30x" stops at the x and
  // is rejected. from_chars has stored 30 in *value even then, so callers must go by the result.
  return ec == std::errc() && ptr == end && begin != end;
}

}  // namespace

FrameReaderInternal::FrameReaderInternal(const std::string& url, int64_t assetOption)
    : url_(url), assetOption_(assetOption) {
  CHECK(!url.empty());
}

void FrameReaderInternal::SetConfigurationVideoDecodeSettingCallBack(const DecodeSettingCallback& callback) {
  decodeSettingCallback_ = callback;
}

void FrameReaderInternal::SetFormatCacheDir(const std::string& dir) { formatCacheDir_ = dir; }

zor::OutputSettings FrameReaderInternal::DecoderSettings() const {
  return output_ ? output_->Settings() : zor::OutputSettings();
}

bool FrameReaderInternal::IsIntraRefresh() const { return videoTrack_ && videoTrack_->refreshCycle > 0; }

FrameReaderInternal::ErrorPtr FrameReaderInternal::Init() {
  // Cleared first and set again only at the very end, so a Seek or read after a failed Init trips
  // the CHECK instead of meeting half-built state.
  init_ = false;
  eof_ = false;
  keyPacketSeen_ = false;
  keyframeCodingPts_.clear();
  pendingSample_.reset();
  output_.reset();
  videoTrack_.reset();

  asset_ = std::make_shared<zor::MediaAsset>(url_, assetOption_);
  asset_->SetEnableMjpegDemuxer(true);
  if (!formatCacheDir_.empty()) {
    zor::IOSourceParam param;
    param.uri = url_;
    param.enableFormatParseCache = true;
    param.cacheSetting = zor::DiskCacheSetting(formatCacheDir_, zor::DiskCacheSetting::kFormatParse);
    asset_->SetIOSourceParam(param);
  }
  ErrorPtr r = asset_->Load();
  if (r) {
    LOG(3) << "asset load failed ~~~~";
    return r;
  }
  auto tracks = asset_->TracksWithMediaType(AVMEDIA_TYPE_VIDEO);
  if (tracks.empty()) {
    LOG(3) << "asset can not find video track ~~~~";
    return zor::NewErrorWithDescription(kErrorNoVideoTrack, "SingleVideoReader", "no video tracks");
  }
  videoTrack_ = zor::MainVideoTrack(tracks);

  zor::OutputSettings settings;
  settings[K::kEnableVideoHwaccel] = true;
  settings[K::kCopyVideoHwaccel] = false;
  settings[K::kFixOutputKeyFrame] = true;
  // Runs after the defaults so that the callback can override them, and before the intra-refresh
  // step so that a count it sets is kept.
  if (decodeSettingCallback_) decodeSettingCallback_(settings);
  if (videoTrack_->refreshCycle > 0) {
    const auto meta = asset_->ReadAllMetaData();
    auto cycle = meta.find("cycle");
    if (cycle != meta.end() && !settings.count(K::kIntraRefreshCount)) {
      int value = 0;
      // A tag of "30" sets the count to 30; "30x" is logged and the decoder opens without a count,
      // so a bad tag does not fail Init.
      if (ParseDecimalInt(cycle->second, &value))
        settings[K::kIntraRefreshCount] = value;
      else
        LOG(2) << "intra refresh cycle is not a decimal int: \"" << cycle->second << "\", decoder opens without it";
    }
  }
  output_ = std::make_shared<SingleReaderFrameOutput>(videoTrack_, settings);
  r = output_->Init();
  if (r) {
    LOG(3) << "single reader frame output init error ~~~~";
    return r;
  }
  init_ = true;
  return nullptr;
}

FrameReaderInternal::ErrorPtr FrameReaderInternal::Seek(double ms, bool accurate) {
  CHECK(init_) << " seek but not init";
  const int64_t ts = MsToPts(ms, videoTrack_->timeBase);
  ErrorPtr r = asset_->Seek(videoTrack_->streamIndex, ts, AVSEEK_FLAG_BACKWARD);
  if (r) {
    LOG(3) << "seek " << AVSEEK_FLAG_BACKWARD << " failed ~~~~";
    return r;
  }
  // Reset only once the asset has moved, so a failed seek keeps the reading state. The flush
  // removes frames of the old position from the decoder, and the key times queued for them must go
  // too.
  eof_ = false;
  keyPacketSeen_ = false;
  output_->Flush();
  pendingSample_.reset();
  keyframeCodingPts_.clear();
  if (!accurate) return nullptr;
  for (;;) {
    SamplePtr sample;
    r = NextVideoFrameInternal(sample, false);
    if (r) {
      if (sample) LOG(3) << " NextVideoFrameInternal error but out sample not null";
      LOG(3) << " Seek accurate error srcTime" << std::fixed << ms;
      return r;
    }
    if (!sample) {
      LOG(3) << "Seek accurate outSample null when no error";
      return zor::NewErrorWithDescription(kErrorSeekNoSample, "Seek", "no outSample");
    }
    // Earlier frames are decoded and dropped, and the first one at or after the time is parked for
    // the next read. With frames at 0, 33.4 and 66.7 ms, a seek to 50 parks the one at 66.7. A
    // time past the last frame ends in the error above.
    if (greateEqual(PtsToMs(sample->frame->pts, videoTrack_->timeBase), ms)) {
      pendingSample_ = sample;
      return nullptr;
    }
  }
}

FrameReaderInternal::ErrorPtr FrameReaderInternal::NextVideoFrame(SamplePtr& out) {
  return NextVideoFrameInternal(out, false);
}

FrameReaderInternal::ErrorPtr FrameReaderInternal::NextVideoKeyFrame(SamplePtr& out) {
  // An intra-refresh stream may have no key frame after its first, so a search for one could run
  // to the end of the file.
  return NextVideoFrameInternal(out, !IsIntraRefresh());
}

// Success with a null packet means the file has ended; the caller passes that on to the decoder as
// an empty packet.
FrameReaderInternal::ErrorPtr FrameReaderInternal::NextVideoPacket(SamplePtr& packet, bool keyOnly) {
  while (!eof_) {
    packet.reset();
    ErrorPtr r = asset_->NextSample(packet);
    if (!r) {
      if (!packet || !packet->packet || packet->packet->stream_index != videoTrack_->streamIndex) continue;
      if (packet->packet->flags & AV_PKT_FLAG_KEY) {
        // Queued in the order the packets are read; SetMeta removes from the front as the key
        // frames come out.
        keyframeCodingPts_.push_back(packet->packet->pts);
        keyPacketSeen_ = true;
        return nullptr;
      }
      if (keyOnly) continue;
      // Until a key packet has been seen since Init or Seek, other packets are passed over, as
      // they may refer to pictures the decoder never got.
      if (keyPacketSeen_) return nullptr;
      LOG(3) << " non-key packet before key packet";
      continue;
    }
    if (r->code == AVERROR_EOF) {
      if (packet) LOG(3) << " next packet not null when reader eof";
      eof_ = true;
      // eof_ is already set, so the next read skips the packet loop and goes straight to draining.
      if (keyOnly) return zor::NewErrorWithDescription(kErrorNoKeyPacketTillEof, "NextVideoPacket", "no key packet till eof");
      return nullptr;
    }
    LOG(3) << " NextVideoPacket error " << r->description;
    return r;
  }
  return nullptr;
}

FrameReaderInternal::ErrorPtr FrameReaderInternal::NextVideoFrameInternal(SamplePtr& out, bool keyOnly) {
  CHECK(init_) << " NextVideoFrame but not init";
  if (pendingSample_) {
    // The parked frame is used up either way: in key-only mode one that is not a key frame is
    // dropped and the search goes on.
    SamplePtr pending = std::move(pendingSample_);
    if (!keyOnly || pending->frame->key_frame == 1) {
      out = std::move(pending);
      return nullptr;
    }
  }
  bool filter = keyOnly;
  // A queued time means a key packet went in and its frame is still awaited. Filtering could then
  // run to the end of the file and report no key packet while that frame sits in the decoder, so
  // packets are fed unfiltered.
  if (keyOnly && !keyframeCodingPts_.empty()) {
    LOG(2) << " next key frame force to not found key packet for still has old key frame not decoded "
           << keyframeCodingPts_.size() << " pts " << keyframeCodingPts_.front() << " src "
           << PtsToMs(keyframeCodingPts_.front(), videoTrack_->timeBase);
    filter = false;
  }
  ErrorPtr r;
  while (!eof_) {
    SamplePtr packet;
    r = NextVideoPacket(packet, filter);
    if (r) break;
    SamplePtr frame;
    r = output_->DecodePacket(packet, frame, false);
    if (r) break;
    // Only the first packet has to be a key packet. A decoder that delays its output needs the
    // packets after it before it releases the key frame.
    filter = false;
    if (!frame) continue;
    if (keyOnly && frame->frame->key_frame != 1) continue;
    out = std::move(frame);
    SetMeta(out);
    break;
  }
  if (r) return r;
  // Also the path of reads after the end, each taking one more frame from the decoder. It depends
  // on `out` being empty on entry, as the callers here ensure; otherwise a stale sample would pass
  // for a new one.
  if (eof_ && !out) {
    for (;;) {
      SamplePtr frame;
      r = output_->SendEOF(frame);
      if (r) return r;
      if (!frame) {
        LOG(3) << (keyOnly ? "eof with no key frame" : "eof with no frame");
        return zor::NewErrorWithDescription(kErrorNoFrameAfterEof, "NextVideoFrameInternal", "no frame after send eof");
      }
      if (keyOnly && frame->frame->key_frame != 1) continue;
      out = std::move(frame);
      SetMeta(out);
      return nullptr;
    }
  }
  if (!out) LOG(3) << " frame reader internal no error with null sample";
  return nullptr;
}

void FrameReaderInternal::SetMeta(SamplePtr& sample) {
  if (!sample) return;
  const double t = PtsToMs(sample->frame->pts, videoTrack_->timeBase);
  sample->meta->srcTimeMs = t;
  sample->meta->mediaTimeMs = t;
  sample->meta->srcProgressTimeMs = t;
  sample->meta->rotation = videoTrack_->rotate;
  sample->meta->mirrored = videoTrack_->mirrored;
  // As players do: the container's pixel shape before the picture's own; unknown is square.
  const AVRational sar =
      videoTrack_->sampleAspect.num > 0 ? videoTrack_->sampleAspect : sample->frame->sample_aspect_ratio;
  // An aspect of 4/3 gives 1.333, and an unset 0/1 gives 1.0.
  sample->meta->pixelAspect = sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1.0;
  if (sample->frame->key_frame != 1) return;
  if (keyframeCodingPts_.empty()) {
    LOG(3) << " keyframeCodingPts_ empty";
    return;
  }
  if (sample->frame->pts != keyframeCodingPts_.front())
    LOG(3) << " key frame pts mismatch (" << sample->frame->pts << " != " << keyframeCodingPts_.front() << ")";
  // Removed even on a mismatch, because NextVideoFrameInternal reads a non-empty queue as a key
  // frame still to come.
  keyframeCodingPts_.pop_front();
}

}  // namespace wrex
