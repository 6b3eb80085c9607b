/*
 * Runs the packets of one track through a decoder and hands out the decoded samples one by one.
 * NextSample serves samples_ first, and when that is empty pulls packets through the base class
 * and feeds the decoder until a sample appears, the input ends or an error occurs. What the
 * decoder does not carry over waits in packetInfoCache_, and PostProcess puts it back on the frame
 * with the same pts. Packet queue, decoder, samples_ and cache all belong to one stream position,
 * so Flush resets them together.
 */
#include "editor2/reader/media_asset_reader_frame_output.h"

#include "codec/track_decoder_settings.h"
#include "llog.h"

namespace zor {

const char* const MediaAssetReaderFrameOutput::kMediaAssetReaderFrameOutputDomain =
    "com.zorvalen.kovmedia.assetreader.frameoutput";

MediaAssetReaderFrameOutput::MediaAssetReaderFrameOutput(const std::shared_ptr<MediaAssetTrack>& track,
                                                         const OutputSettings& settings,
                                                         std::function<void(const VideoDecoderInfo&)> listener)
    : MediaAssetReaderOutput(track), settings_(settings), timebase_(track->timeBase) {
  using K = OutputSettingKey;
  isVideo_ = avcodec_get_type(AVCodecID(track->codecId)) == AVMEDIA_TYPE_VIDEO;
  if (isVideo_ && settings_.count(K::kFixOutputKeyFrame)) {
    fixKeyFrame_ = any_cast<bool>(settings_.at(K::kFixOutputKeyFrame));
    LOG(1) << "fix output key frame field: " << (fixKeyFrame_ ? "yes" : "no");
  }
  // Both calls work on the member copy, so the decoder is later opened with the caller's settings
  // as completed from the track.
  ApplyTrackToDecoderSettings(*track, settings_);
  ApplyReaderDecoderThreads(*track, settings_);
  decoder_ = std::make_shared<FFmpegDecoder>();
  if (isVideo_ && listener) decoder_->SetVideoDecoderInfoObserver(std::move(listener));
}

// Opens the decoder once and remembers the outcome, so a failed open is not retried: later calls
// return the same error. The reader calls this from AddOutput, and NextSample does so for an
// output that has not been initialised yet.
std::shared_ptr<Error> MediaAssetReaderFrameOutput::Init() {
  if (inited_) return initError_;
  initError_ = decoder_->Open(settings_);
  inited_ = true;
  return initError_;
}

int MediaAssetReaderFrameOutput::OutputFormat() const { return decoder_->Format(); }

void MediaAssetReaderFrameOutput::Flush() {
  // Without an opened decoder there is nothing to reset, and after a failed open the output stays
  // in its error state.
  if (!inited_ || initError_) return;
  MediaAssetReaderOutput::Flush();
  decoder_->FlushBuffer();
  samples_.clear();
  // Without this an output that had reached its end would go on reporting the end after a seek.
  decoderEof_ = false;
  packetInfoCache_.Clear();
}

std::shared_ptr<Error> MediaAssetReaderFrameOutput::NextSample(std::shared_ptr<MediaSample>& sample) {
  return NextSample(sample, PacketFilter());
}

// Rejects a video packet too large for its picture size before the decoder sees it. Packets
// without data and tracks under 32 pixels in either dimension pass unchecked, as the limit would
// come out as 0 for them. For 1920x1080 the divisions give 60 and 33, so the limit is 60 * 33 *
// 3072 = 6082560 bytes.
std::shared_ptr<Error> MediaAssetReaderFrameOutput::CheckPacket(const std::shared_ptr<MediaSample>& packet) const {
  const int w = track_->width, h = track_->height;
  if (!packet || !packet->packet || std::abs(w) < 32 || std::abs(h) < 32) return nullptr;
  const int64_t limit = int64_t(w / 32) * int64_t(h / 32) * 3072;
  if (packet->packet->size <= limit) return nullptr;
  const std::string text =
      "Invalid packet size " + std::to_string(packet->packet->size) + " pts " + std::to_string(packet->packet->pts);
  LOG(3) << text;
  return NewErrorWithDescription(-57011103, kMediaAssetReaderFrameOutputDomain, text);
}

void MediaAssetReaderFrameOutput::PostProcess(const std::shared_ptr<MediaSample>& sample) {
  if (!sample || !sample->frame) return;
  AVFrame* frame = sample->frame.get();
  // YUVJ420P is by definition full range, so a CUDA frame of such a track that is marked as
  // limited range would be shown with wrong contrast. Only the tag changes, not the pixels.
  if (frame->format == AV_PIX_FMT_CUDA && track_->format == AV_PIX_FMT_YUVJ420P &&
      frame->color_range == AVCOL_RANGE_MPEG && fixCudaColorRange_) {
    frame->color_range = AVCOL_RANGE_JPEG;
    if (!colorRangeFixLogged_) {
      LOG(1) << "fix cuda frame color range to AVCOL_RANGE_JPEG";
      colorRangeFixLogged_ = true;
    }
  }
  const int64_t prev = packetInfoCache_.PrevIncreasedPts();
  if (prev != AV_NOPTS_VALUE && frame->pts < prev) {
    LOG(2) << static_cast<void*>(this) << "!! Non-increasing " << (isVideo_ ? "video" : " audio")
           << " frame: " << frame->pts << ", it less than prev increased pts: " << prev;
  }
  PacketInfoCache::PacketInfo info;
  if (packetInfoCache_.Take(frame->pts, &info)) {
    sample->meta->srcIdxTimed = info.srcIdxTimed;
    // emplace leaves existing keys alone, so an extra already on the decoded sample wins over the
    // packet's.
    for (const auto& entry : info.meta) sample->meta->extras.emplace(entry.first, entry.second);
    // Works in one direction only: a key flag that the packet did not have is removed, but a
    // missing one is never added. Frame and metadata are changed together so that they agree.
    if (fixKeyFrame_ && frame->key_frame && !info.keyFrame) {
      frame->key_frame = 0;
      sample->meta->keyFrame = 0;
    }
  } else if (isVideo_) {
    LOG(2) << "video framePts: " << frame->pts << " not found in cache";
  }
}

// No error and an empty sample mean the end of the track. Errors of the base class,
// kErrDiscontinuity among them, are passed on as they are.
std::shared_ptr<Error> MediaAssetReaderFrameOutput::NextSample(std::shared_ptr<MediaSample>& sample,
                                                               const PacketFilter& filter) {
  sample.reset();
  if (!inited_) {
    std::shared_ptr<Error> r = Init();
    if (r) return r;
  }
  if (initError_) return initError_;
  for (;;) {
    if (!samples_.empty()) {
      sample = samples_.front();
      samples_.pop_front();
      return nullptr;
    }
    // Stays set until Flush, so repeated calls at the end do not touch the decoder again.
    if (decoderEof_) return nullptr;
    std::shared_ptr<MediaSample> packet;
    const bool needInput = decoder_->NeedSendInput();
    if (needInput) {
      std::shared_ptr<Error> r = MediaAssetReaderOutput::NextSample(packet);
      if (r) return r;
    }
    // Input was wanted but the track has no more packets, so the decoder is drained. A sample it
    // still held goes through samples_ like the others; only when SendEOF yields none is the end
    // recorded.
    if (needInput && !packet) {
      std::shared_ptr<MediaSample> last;
      std::shared_ptr<Error> r = decoder_->SendEOF(&last);
      if (r) return r;
      if (last) {
        PostProcess(last);
        samples_.push_back(last);
      } else {
        decoderEof_ = true;
      }
      continue;
    }
    if (packet && packet->packet) {
      // Filtering comes before Put, so a dropped packet leaves no cache entry for a frame that
      // will never come out.
      if (filter && filter(packet, timebase_)) continue;
      packetInfoCache_.Put(packet);
    }
    if (isVideo_) {
      std::shared_ptr<Error> r = CheckPacket(packet);
      if (r) return r;
    }
    // When the decoder did not ask for input, packet is null here and the call only fetches what
    // is pending.
    std::vector<std::shared_ptr<MediaSample>> decoded;
    std::shared_ptr<Error> r =
        decoder_->DecodePacket(packet ? std::shared_ptr<AVPacket>(packet->packet) : nullptr, decoded, 1);
    // EAGAIN is no failure for the caller; the loop asks the decoder again whether it needs input.
    if (r && r->code == AVERROR(EAGAIN)) continue;
    if (r) return r;
    for (const auto& d : decoded) {
      PostProcess(d);
      samples_.push_back(d);
    }
  }
}

}  // namespace zor
