// Decoding, the hardware fall-back while decoding, and frame post-processing.
#include <libyuv.h>

#include "av_toolbox/codec_context.h"
#include "av_toolbox/codec_utils.h"
#include "av_toolbox/frame_util.h"
#include "codec/ffmpeg_decoder.h"
#include "llog.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace zor {

namespace {
// A YUV matrix that is neither BT.709 nor BT.601.
bool OtherMatrix(AVColorSpace matrix) {
  // An unspecified matrix gives false, so PostProcessFrame then sets no output matrix on the
  // scaler.
  return matrix == AVCOL_SPC_BT2020_NCL || matrix == AVCOL_SPC_BT2020_CL || matrix == AVCOL_SPC_SMPTE240M ||
         matrix == AVCOL_SPC_FCC;
}

// Pictures deeper than 8 bits that go to the renderer as 8-bit NV12: 10- and 12-bit YUV, also
// with alpha (ProRes 4444).
bool DeepYuv(int format) {
  switch (format) {
    case AV_PIX_FMT_YUV420P10LE:
    case AV_PIX_FMT_YUV422P10LE:
    case AV_PIX_FMT_YUV444P10LE:
    // P010 has the plane layout of NV12 but 16 bits per sample, so it needs the conversion as
    // well.
    case AV_PIX_FMT_P010LE:
    case AV_PIX_FMT_YUV420P12LE:
    case AV_PIX_FMT_YUV422P12LE:
    case AV_PIX_FMT_YUV444P12LE:
    case AV_PIX_FMT_YUVA422P10LE:
    case AV_PIX_FMT_YUVA444P10LE: return true;
    default: return false;
  }
}

// The 4:2:0 format an 8-bit picture becomes, or none: JPEG-range 4:2:2 always; for the renderer,
// whose stitcher takes 8-bit 4:2:0 alone, also 4:2:2 and 4:4:4 of either range, of an even size
// (the renderer draws 4:2:0 of an odd size wrongly; it loads those in their own format).
AVPixelFormat Planar420Of(const AVFrame& frame, bool forRenderer) {
  // A 1920x1080 YUV422P frame becomes YUV420P for the renderer, while one of 1919x1080 returns
  // none and keeps its format. YUVJ422P is tested first because neither the size nor the renderer
  // matters for it.
  const int format = frame.format;
  if (format == AV_PIX_FMT_YUVJ422P) return AV_PIX_FMT_YUVJ420P;
  if (!forRenderer || frame.width % 2 || frame.height % 2) return AV_PIX_FMT_NONE;
  switch (format) {
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUV444P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUVJ420P;
    default: return AV_PIX_FMT_NONE;
  }
}
}  // namespace

// Wraps DoDecodePacket with a watch on the hardware decoder. While hwDecodeDetecting_ is on,
// packets that give no frame are kept as copies; the first frame ends the watch, and an error
// before it reopens in software and replays the copies. A stored lastError_ is returned before
// anything is queued.
std::shared_ptr<Error> FFmpegDecoder::DecodePacket(const std::shared_ptr<AVPacket>& packet,
                                                   std::vector<std::shared_ptr<MediaSample>>& out, int maxCount) {
  if (lastError_) return lastError_;
  std::shared_ptr<AVPacket> copy;
  // Cloned before the filter and the decoder get the packet, so that a software decoder can be fed
  // the data as it arrived.
  if (hwDecodeDetecting_ && packet) copy = ClonePacket(packet);
  std::shared_ptr<AVPacket> p = packet;
  if (spsRewriter_ && p && (p->flags & AV_PKT_FLAG_KEY)) p = spsRewriter_->Filter(p);
  // A latch: one flagged packet is enough, later unflagged packets leave it on, and so does
  // FlushBuffer. From then on IntraRefreshDropFrame checks the frames.
  if (!intraRefresh_ && p) {
    if (p->flags & kPacketFlagDropFrame) intraRefresh_ = true;
    if (refreshCount_ > 0) {
      LOG(1) << logPrefix_ << "intra-refresh file after trim, refreshCnt: " << refreshCount_;
      intraRefresh_ = true;
    }
  }
  const size_t before = out.size();
  std::shared_ptr<Error> r = DoDecodePacket(p, out, maxCount, packet == nullptr);
  if (!r && hwDecodeDetecting_) {
    // Success without a frame proves nothing yet, since a decoder may hold back several packets
    // before its first picture. The size is compared with the earlier one, not with zero, because
    // the caller's list may already hold samples.
    if (out.size() == before) {
      if (copy) hwDetectingPackets_.push_back(copy);
    } else {
      hwDecodeDetecting_ = false;
      hwDetectingPackets_.clear();
      LOG(1) << logPrefix_ << "hardware decode detecting finish, it works";
      Notify(true);
    }
  }
  // Before the first frame, any error counts against the hardware, even one caused by a damaged
  // packet. The invalid-data check further down then judges what the software decoder returned.
  if (r && hwDecodeDetecting_) {
    LOG(3) << logPrefix_ << "hardware decoding detecting finish, it failed: " << *r << ", switch to software decoding";
    r = FallbackSoftDecoder();
    // The packet that failed is sent again in software, after the earlier ones.
    if (!r) r = DoDecodePacket(copy, out, maxCount, copy == nullptr);
  }
  if (r && (r->code == AVERROR_INVALIDDATA || r->code == -1) && packet) {
    // A damaged sample (-1: a decoder's plain failure, HEVC's on a broken slice): it is passed over, as players
    // do, and the pictures or sound after it still decode.
    LOG(2) << logPrefix_ << "packet at pts " << packet->pts << " dropped: " << *r;
    r = nullptr;
  }
  return r;
}

// Queues the packet, then alternates between sending one queued packet and receiving frames until
// the queue is empty or maxCount frames are taken. Packets left over at the limit stay in
// pendingPackets_ for the next call, in order.
std::shared_ptr<Error> FFmpegDecoder::DoDecodePacket(const std::shared_ptr<AVPacket>& p,
                                                     std::vector<std::shared_ptr<MediaSample>>& out, int maxCount,
                                                     bool nullPacketCall) {
  if (maxCount <= 0) maxCount = maxOutFrameCountOnce_;
  if (draining_) {
    LOG(3) << logPrefix_ << "Draining output buffer, can't feed packet any more";
    return NewError(-57011003, kAVDecoderErrorDomain);
  }
  if (p) pendingPackets_.push_back(p);
  bool firstPass = true;
  int taken = 0;
  while (taken < maxCount) {
    // outputFull_ means the last call stopped at its limit, so the decoder may still hold frames
    // and must be read before it is fed. With maxCount 1 and a packet that yields two frames, the
    // second call receives first and sends nothing until EAGAIN.
    if (!outputFull_) {
      if (!pendingPackets_.empty()) {
        std::shared_ptr<AVPacket> q = pendingPackets_.front();
        pendingPackets_.pop_front();
        int c = decoder_->SendPacket(q);
        if (c < 0) return NewAVDecoderError(c, "Send Packet");
        // Counted by pts rather than stored as a set, so two flagged packets with the same pts
        // drop two frames.
        if (q->flags & kPacketFlagDropFrame) ++intraRefreshDropPts_[q->pts];
      } else if (!(nullPacketCall && firstPass)) {
        // A null packet with an empty queue still gets one receiving pass, which collects frames
        // the decoder has ready; the second pass ends here.
        return nullptr;
      }
    }
    firstPass = false;
    for (;;) {
      std::shared_ptr<AVFrame> frame;
      int c = decoder_->ReceiveFrame(frame);
      if (c == AVERROR(EAGAIN)) {
        outputFull_ = false;
        break;
      }
      if (c != 0) return NewAVDecoderError(c, "Receive Frame");
      if (IntraRefreshDropFrame(frame.get())) continue;
      std::shared_ptr<Error> e = PostProcessFrame(frame);
      if (e) return e;
      out.push_back(NewMediaSample(frame));
      if (++taken >= maxCount) {
        outputFull_ = true;
        break;
      }
    }
  }
  return nullptr;
}

// Drops frames of flagged packets, matched by pts because frames can leave the decoder in another
// order than packets enter it. Other frames must also continue the timeline of the frames kept so
// far.
bool FFmpegDecoder::IntraRefreshDropFrame(const AVFrame* frame) {
  if (!intraRefresh_) return false;
  const int64_t pts = frame->pts;
  auto it = intraRefreshDropPts_.find(pts);
  if (it != intraRefreshDropPts_.end()) {
    if (--it->second <= 0) intraRefreshDropPts_.erase(it);
    return true;
  }
  // A frame passes while there are not yet two positive timestamps to compare, or when it moves
  // forward by no more than the previous step. After 40 and 80, a frame at 120 passes and one at
  // 60 is dropped. Dropped frames leave the history unchanged.
  if (lastPts_ <= 0 || prevPts_ <= 0 || (pts - lastPts_ > 0 && pts - lastPts_ <= lastPts_ - prevPts_)) {
    prevPts_ = lastPts_;
    lastPts_ = pts;
    return false;
  }
  LOG(2) << logPrefix_ << "intra-refresh skip frame: " << pts << ", need drop it, increased pts: " << lastPts_;
  return true;
}

// Replaces the caller's frame in steps: deep pictures to NV12, hardware pictures to memory, 8-bit
// pictures to 4:2:0, then the output size. The order matters, as scaling accepts planar 4:2:0
// only.
std::shared_ptr<Error> FFmpegDecoder::PostProcessFrame(std::shared_ptr<AVFrame>& frame) {
  const int format = frame->format;
  if (force10bitToNv12_ && DeepYuv(format)) {
    if (!scaler_) {
      LOG(1) << logPrefix_ << "create scaler, force convert format: " << format << " to nv12";
      auto scaler = std::make_shared<Scaler>(frame->width, frame->height, AV_PIX_FMT_NV12, SWS_BICUBIC);
      // The render reads BT.709 or BT.601; other matrices become BT.709, as
      // the hardware decoders deliver 10-bit pictures.
      if (OtherMatrix(frame->colorspace)) scaler->SetOutputMatrix(AVCOL_SPC_BT709);
      // The scaler is stored in scaler_ only after Init succeeds, so a failure leaves nothing half
      // set up and the next deep frame tries again.
      if (!scaler->Init(frame)) {
        char text[96];
        snprintf(text, sizeof(text), "w: %d, h: %d, fmt: %d", frame->width, frame->height, format);
        LOG(3) << logPrefix_ << "scaler open failed. " << text;
        return NewErrorWithDescription(-57011006, kAVDecoderErrorDomain, std::string("scaler open failed: ") + text);
      }
      scaler_ = scaler;
    }
    std::shared_ptr<AVFrame> scaled;
    int c = scaler_->ScaleFrame(frame, scaled);
    if (c < 0) return NewAVDecoderError(c, "scale frame");
    // A changed matrix means the picture was converted to BT.709, so primaries and transfer are
    // tagged to agree with it.
    if (scaled->colorspace != frame->colorspace) {
      scaled->color_primaries = AVCOL_PRI_BT709;
      scaled->color_trc = AVCOL_TRC_BT709;
    }
    // Deep pictures end here as NV12 and do not reach the output size step.
    frame = scaled;
    return nullptr;
  }
  // For this format FFmpeg keeps the CVPixelBufferRef in data[3]. The pixel copy is a new frame,
  // so the properties, pts among them, are carried over separately.
  if (enableVideoHwaccel_ && copyVideoHwaccel_ && format == AV_PIX_FMT_VIDEOTOOLBOX) {
    std::shared_ptr<AVFrame> copy = CopyCVPixelBufferToFrame(reinterpret_cast<CVPixelBufferRef>(frame->data[3]), 32);
    if (!copy) return NewError(-57011002, kAVDecoderErrorDomain);
    av_frame_copy_props(copy.get(), frame.get());
    frame = copy;
  }
  // Reads the format from the frame and not from the local variable above, which is out of date
  // once a hardware picture was copied.
  const AVPixelFormat planar420 = Planar420Of(*frame, force10bitToNv12_);
  if (planar420 != AV_PIX_FMT_NONE) {
    std::shared_ptr<AVFrame> f = NewAVFrame(frame->width, frame->height, planar420, 32);
    if (!f) return NewAVDecoderError(AVERROR(ENOMEM), "convert frame");
    // The planes' values stay: the frame keeps its range and matrix.
    const bool from444 = frame->format == AV_PIX_FMT_YUV444P || frame->format == AV_PIX_FMT_YUVJ444P;
    (from444 ? libyuv::I444ToI420 : libyuv::I422ToI420)(
        frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1], frame->data[2], frame->linesize[2],
        f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2], frame->width,
        frame->height);
    av_frame_copy_props(f.get(), frame.get());
    frame = f;
  }
  // An output width or height of 0 leaves the decoded size as it is, and a frame that already has
  // the size is not copied.
  if (outputWidth_ > 0 && outputHeight_ != 0 &&
      (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P) &&
      (frame->width != outputWidth_ || frame->height != outputHeight_)) {
    std::shared_ptr<AVFrame> f = NewAVFrame(outputWidth_, outputHeight_, AVPixelFormat(frame->format), 32);
    if (!f) return NewAVDecoderError(AVERROR(ENOMEM), "scale frame");
    libyuv::I420Scale(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1], frame->data[2],
                      frame->linesize[2], frame->width, frame->height, f->data[0], f->linesize[0], f->data[1],
                      f->linesize[1], f->data[2], f->linesize[2], outputWidth_, outputHeight_,
                      libyuv::kFilterBilinear);
    av_frame_copy_props(f.get(), frame.get());
    frame = f;
  }
  return nullptr;
}

std::shared_ptr<MediaSample> FFmpegDecoder::NewMediaSample(const std::shared_ptr<AVFrame>& frame) {
  // Must come before GetVideoDecoderInfo, which returns null until a frame has been output;
  // otherwise the first sample would lack its decoder info.
  hasOutput_ = true;
  auto sample = std::make_shared<MediaSample>(frame);
  if (frame->format == AV_PIX_FMT_VIDEOTOOLBOX && (frame->decode_error_flags & kFrameHwDecodeErrorHint))
    sample->meta->hwDecodeErrorHint = 1;
  sample->meta->SetExtra(kMetaKeyUniqueFFmpegDecoderId, int(decoderId_));
  if (auto info = GetVideoDecoderInfo()) sample->meta->SetExtra(kMetaKeyVideoDecoderInfo, info);
  return sample;
}

// Built on the first request and then shared by the samples, so it records the decoder state of
// that moment. Codecs other than H.264 and HEVC get none.
std::shared_ptr<VideoDecoderInfo> FFmpegDecoder::GetVideoDecoderInfo() {
  if (!hasOutput_ || lastError_ || !codecContext_) return nullptr;
  const AVCodecID id = codecContext_->codec_id;
  if (id != AV_CODEC_ID_H264 && id != AV_CODEC_ID_HEVC) return nullptr;
  if (!videoDecoderInfo_) {
    videoDecoderInfo_ = std::make_shared<VideoDecoderInfo>();
    videoDecoderInfo_->decoderId = decoderId_;
    videoDecoderInfo_->hwaccel = enableVideoHwaccel_;
    videoDecoderInfo_->copyHwaccel = copyVideoHwaccel_;
    videoDecoderInfo_->codecId = int32_t(id);
  }
  return videoDecoderInfo_;
}

// Packets and settings are copied first because Reset clears the decoder's state. The kept packets
// are only queued here: if 1 and 2 gave no frame and 3 failed, 1 and 2 wait in the queue and
// DecodePacket appends 3 behind them.
std::shared_ptr<Error> FFmpegDecoder::FallbackSoftDecoder() {
  std::vector<std::shared_ptr<AVPacket>> packets = hwDetectingPackets_;
  OutputSettings settings = settings_;
  if (codecContext_ && codecContext_->codec_id == AV_CODEC_ID_AAC) ReportSystemAACFailure(false);
  Reset();
  settings[OutputSettingKey::kEnableVideoHwaccel] = false;
  settings[OutputSettingKey::kPreferSystemAudioDecoder] = false;
  std::shared_ptr<Error> r = Open(settings);
  if (r) {
    LOG(3) << logPrefix_ << "open decoder failed while switch to software decoder" << *r;
    return r;
  }
  pendingPackets_.insert(pendingPackets_.end(), packets.begin(), packets.end());
  return nullptr;
}

// Call repeatedly until the sample is null. Queued packets are used up first, one frame per call;
// only then is the decoder told that the input has ended.
std::shared_ptr<Error> FFmpegDecoder::SendEOF(std::shared_ptr<MediaSample>* out) {
  for (;;) {
    if (lastError_) return lastError_;
    if (!draining_) {
      std::vector<std::shared_ptr<MediaSample>> local;
      std::shared_ptr<Error> r = DecodePacket(nullptr, local, 1);
      if (r) return r;
      if (!local.empty()) {
        *out = local.front();
        return nullptr;
      }
      // From here on DoDecodePacket refuses input, until FlushBuffer clears the flag.
      draining_ = true;
      int c = decoder_->SendEOF();
      if (c < 0) {
        if (hwDecodeDetecting_ && enableVideoHwaccel_ && !hwDetectingPackets_.empty()) {
          LOG(3) << logPrefix_ << "Send EOF failed, fallback to software decoder. hwDecodeDetecting_ "
                 << hwDecodeDetecting_ << " enableVideoHwaccel_ " << enableVideoHwaccel_ << " hwDetectingPackets_ "
                 << hwDetectingPackets_.size();
          r = FallbackSoftDecoder();
          if (r) return r;
          // With detection off, a second failure to send the end is returned as an error instead
          // of starting another fall-back.
          hwDecodeDetecting_ = false;
          enableVideoHwaccel_ = false;
          continue;
        }
        return NewAVDecoderError(c, "Send EOF");
      }
    }
    for (;;) {
      std::shared_ptr<AVFrame> frame;
      int c = decoder_->ReceiveFrame(frame);
      // The normal end: a null sample without an error.
      if (c == AVERROR_EOF) {
        out->reset();
        return nullptr;
      }
      if (c != 0) {
        LOG(3) << logPrefix_ << "EOF receive frame failed: " << FFmpegErrorToString(c);
        return NewAVDecoderError(c, "EOF receive frame");
      }
      if (IntraRefreshDropFrame(frame.get())) continue;
      std::shared_ptr<Error> e = PostProcessFrame(frame);
      if (e) return e;
      *out = NewMediaSample(frame);
      return nullptr;
    }
  }
}

void FFmpegDecoder::FlushBuffer() {
  if (lastError_) return;
  draining_ = false;
  outputFull_ = false;
  hwDetectingPackets_.clear();
  pendingPackets_.clear();
  intraRefreshDropPts_.clear();
  if (decoder_) decoder_->FlushBuffer();
  // A seek backwards would otherwise look like a timeline going back, and IntraRefreshDropFrame
  // would drop the new frames.
  lastPts_ = AV_NOPTS_VALUE;
  prevPts_ = AV_NOPTS_VALUE;
}

}  // namespace zor
