/*
 * Encodes video frames to ProRes by submitting them to a VideoToolbox compression session and
 * queuing what comes back. The constructor fixes the context's format, Open creates the session
 * and tags its colours, and SendFrame wraps each frame as a pixel buffer. The session reports
 * finished samples to VTEncOutputCallback, which copies them into packets_ under mutex_ for
 * ReceivePacket to take. Open must succeed before the first SendFrame, and the caller has to drain
 * the queue between frames, because SendFrame refuses input while packets wait. A failure in the
 * callback stays in error_ and stops later frames and ReceivePacket.
 */
#include "av_toolbox/prores_encoder_vt.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "llog.h"

namespace zor {

namespace {

// FFmpeg's name lookups return null for values they don't know, and a null char pointer must not
// reach the log stream or a %s.
const char* NameOr(const char* name) { return name ? name : "null"; }

// Called when Core Video destroys the pixel buffer; frees the clone whose reference kept the
// plane's memory alive until then.
void ReleaseFrameRef(void* refcon, const void*) {
  AVFrame* frame = static_cast<AVFrame*>(refcon);
  av_frame_free(&frame);
}

// A null result means the session property stays unset: quietly for an unspecified value, with a
// logged error for one that has no mapping here. Encoding goes on either way. YCbCrMatrix and
// ColorPrimaries follow the same rule.
CFStringRef TransferFunction(AVCodecContext* ctx) {
  switch (ctx->color_trc) {
    case AVCOL_TRC_BT709:
    case AVCOL_TRC_SMPTE170M: return kCVImageBufferTransferFunction_ITU_R_709_2;
    case AVCOL_TRC_SMPTE240M: return kCVImageBufferTransferFunction_SMPTE_240M_1995;
    case AVCOL_TRC_BT2020_10:
    case AVCOL_TRC_BT2020_12: return kCVImageBufferTransferFunction_ITU_R_2020;
    case AVCOL_TRC_UNSPECIFIED: return nullptr;
    default:
      av_log(ctx, AV_LOG_ERROR, "Transfer function %s is not supported.\n", NameOr(av_color_transfer_name(ctx->color_trc)));
      return nullptr;
  }
}

CFStringRef YCbCrMatrix(AVCodecContext* ctx) {
  switch (ctx->colorspace) {
    case AVCOL_SPC_BT709: return kCVImageBufferYCbCrMatrix_ITU_R_709_2;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return kCVImageBufferYCbCrMatrix_ITU_R_601_4;
    case AVCOL_SPC_SMPTE240M: return kCVImageBufferYCbCrMatrix_SMPTE_240M_1995;
    case AVCOL_SPC_BT2020_NCL: return kCVImageBufferYCbCrMatrix_ITU_R_2020;
    case AVCOL_SPC_UNSPECIFIED: return nullptr;
    default:
      av_log(ctx, AV_LOG_ERROR, "Color space %s is not supported.\n", NameOr(av_color_space_name(ctx->colorspace)));
      return nullptr;
  }
}

CFStringRef ColorPrimaries(AVCodecContext* ctx) {
  switch (ctx->color_primaries) {
    case AVCOL_PRI_BT709: return kCVImageBufferColorPrimaries_ITU_R_709_2;
    case AVCOL_PRI_BT470BG: return kCVImageBufferColorPrimaries_EBU_3213;
    case AVCOL_PRI_SMPTE170M: return kCVImageBufferColorPrimaries_SMPTE_C;
    case AVCOL_PRI_BT2020: return kCVImageBufferColorPrimaries_ITU_R_2020;
    case AVCOL_PRI_UNSPECIFIED: return nullptr;
    default:
      av_log(ctx, AV_LOG_ERROR, "Color primaries %s is not supported.\n",
             NameOr(av_color_primaries_name(ctx->color_primaries)));
      return nullptr;
  }
}

}  // namespace

ProresEncoder::ProresEncoder(const std::shared_ptr<AVCodecContext>& ctx) : enc_ctx_(ctx) {
  CHECK(enc_ctx_ != nullptr);
  enc_ctx_->codec_type = AVMEDIA_TYPE_VIDEO;
  enc_ctx_->codec_id = AV_CODEC_ID_PRORES;
  // Tag and profile name the same ProRes flavour as the session type in ConfigureVTEncoder, so the
  // three have to change together.
  enc_ctx_->codec_tag = MKTAG('a', 'p', 'c', 'n');
  enc_ctx_->profile = 2;
  // SendFrame checks every frame against this format, and its pixel buffer type describes the same
  // byte order.
  enc_ctx_->pix_fmt = AV_PIX_FMT_UYVY422;
  enc_ctx_->bits_per_raw_sample = 8;
  enc_ctx_->color_range = AVCOL_RANGE_MPEG;
  enc_ctx_->sample_aspect_ratio = AVRational{1, 1};
  enc_ctx_->field_order = AV_FIELD_PROGRESSIVE;
  LOG(1) << "Use official Apple Prores Encoder. profile " << enc_ctx_->profile << " pix_fmt: " << int(enc_ctx_->pix_fmt)
         << " width " << enc_ctx_->width << " height " << enc_ctx_->height;
}

ProresEncoder::~ProresEncoder() {
  // The session holds this object as its callback context and its callback fills packets_, so it
  // is torn down before any member goes away.
  if (session_) {
    VTCompressionSessionInvalidate(session_);
    CFRelease(session_);
    session_ = nullptr;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  packets_.clear();
}

int ProresEncoder::Open() {
  if (session_) {
    LOG(1) << "encoder already opened ";
    return 0;
  }
  const OSStatus status = ConfigureVTEncoder(enc_ctx_.get(), &session_);
  if (status) {
    LOG(1) << "ConfigureVTEncoder failed ";
    return AVERROR_EXTERNAL;
  }
  LOG(1) << "ProRes videotoolbox encode session created";
  return 0;
}

// Passes `this` as the callback context, so the encoder has to outlive the session. *session is
// written only on success, and the reference then belongs to the caller; Open stores it in
// session_ and the destructor releases it.
OSStatus ProresEncoder::ConfigureVTEncoder(AVCodecContext* ctx, VTCompressionSessionRef* session) {
  CFMutableDictionaryRef encoder_options =
      CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  if (encoder_options)
    CFDictionarySetValue(encoder_options, kVTVideoEncoderSpecification_EnableHardwareAcceleratedVideoEncoder, kCFBooleanTrue);
  else
    LOG(3) << "set kVTVideoEncoderSpecification_EnableHardwareAcceleratedVideoEncoder failed";
  VTCompressionSessionRef s = nullptr;
  OSStatus status = VTCompressionSessionCreate(kCFAllocatorDefault, ctx->width, ctx->height,
                                               kCMVideoCodecType_AppleProRes422, encoder_options, nullptr, kCFAllocatorDefault,
                                               &ProresEncoder::VTEncOutputCallback_s, this, &s);
  if (encoder_options) CFRelease(encoder_options);
  if (status) {
    LOG(3) << "ProRes encoder cannot be created. Internal error " << status;
    return status;
  }
  if (VTSessionSetProperty(s, kVTCompressionPropertyKey_RealTime, kCFBooleanFalse))
    LOG(2) << "Encoder real-time mode cannot be disabled.";
  SetColorAttr(ctx, s);
  *session = s;
  return 0;
}

void ProresEncoder::SetColorAttr(AVCodecContext* ctx, VTCompressionSessionRef session) {
  // Defaults are chosen only when all three values are unspecified; if even one is set, the others
  // stay as they are. 1280x720 or 1920x1080 gets BT.709 throughout, while 720x576 gets SMPTE 170M
  // primaries and matrix with the BT.709 transfer. The choice is written into the context, so
  // users of GetCodecContext see it too.
  if (ctx->color_primaries == AVCOL_PRI_UNSPECIFIED && ctx->color_trc == AVCOL_TRC_UNSPECIFIED &&
      ctx->colorspace == AVCOL_SPC_UNSPECIFIED) {
    const bool hd = (ctx->width == 1280 && ctx->height == 720) || (ctx->width >= 1920 && ctx->height >= 1080);
    ctx->color_primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
    LOG(2) << "color primaries unspecified, assuming " << NameOr(av_color_primaries_name(ctx->color_primaries));
    if (ctx->color_primaries == AVCOL_PRI_BT709) {
      ctx->color_trc = AVCOL_TRC_BT709;
      ctx->colorspace = AVCOL_SPC_BT709;
    } else {
      ctx->color_trc = AVCOL_TRC_BT709;
      ctx->colorspace = AVCOL_SPC_SMPTE170M;
    }
  }
  LOG(2) << "prores encode with colr: " << NameOr(av_color_primaries_name(ctx->color_primaries)) << ", "
         << NameOr(av_color_transfer_name(ctx->color_trc)) << ", " << NameOr(av_color_space_name(ctx->colorspace));
  const struct {
    CFStringRef key, value;
    const char* failure;
  } properties[] = {
      {kVTCompressionPropertyKey_TransferFunction, TransferFunction(ctx), "Could not set transfer function: "},
      {kVTCompressionPropertyKey_YCbCrMatrix, YCbCrMatrix(ctx), "Could not set ycbcr matrix: "},
      {kVTCompressionPropertyKey_ColorPrimaries, ColorPrimaries(ctx), "Could not set color primaries: "},
  };
  for (const auto& p : properties) {
    if (!p.value) continue;
    // A rejected colour tag is only logged; the stream is still encoded, without that tag.
    const OSStatus status = VTSessionSetProperty(session, p.key, p.value);
    if (status) LOG(2) << p.failure << status;
  }
}

int ProresEncoder::SendFrame(const std::shared_ptr<AVFrame>& frame) {
  if (!frame) {
    // A null frame flushes. With a non-numeric time this call returns only after all pending
    // frames have gone through the callback, so out_end_ is set once the last packet is queued.
    // mutex_ must not be held here, since the callback takes it.
    const OSStatus status = VTCompressionSessionCompleteFrames(session_, kCMTimeIndefinite);
    if (status) {
      LOG(3) << "Error flushing frames: " << status;
      return AVERROR_EXTERNAL;
    }
    LOG(1) << "SendFrame nullptr, out_end";
    out_end_ = true;
    return 0;
  }
  CHECK(frame->format == enc_ctx_->pix_fmt);
  CHECK_EQ(frame->width, enc_ctx_->width);
  CHECK_EQ(frame->height, enc_ctx_->height);
  if (error_) return error_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked before the frame is counted, so a frame refused with EAGAIN can be sent again and
    // keeps its place in the timing.
    if (packets_waiting_) return AVERROR(EAGAIN);
  }
  if (frame->format != AV_PIX_FMT_UYVY422) {
    LOG(1) << "Official Prores dont support format " << frame->format;
    return AVERROR_EXTERNAL;
  }
  // The pixel buffer reads the frame's plane in place and keeps a reference to it.
  AVFrame* ref = av_frame_clone(frame.get());
  if (!ref) return AVERROR(ENOMEM);
  CVPixelBufferRef pb = nullptr;
  const CVReturn made = CVPixelBufferCreateWithBytes(kCFAllocatorDefault, frame->width, frame->height,
                                                     kCVPixelFormatType_422YpCbCr8, ref->data[0], ref->linesize[0],
                                                     &ReleaseFrameRef, ref, nullptr, &pb);
  if (made != kCVReturnSuccess) {
    // No pixel buffer exists to run ReleaseFrameRef, so the clone is freed by hand. After success
    // it belongs to the buffer and must not be freed here.
    av_frame_free(&ref);
    LOG(3) << "CVPixelBufferCreateWithBytes failed: " << made;
    return AVERROR_EXTERNAL;
  }
  // The incoming frame's own pts is ignored. The count goes up before submission, so a frame the
  // session rejects still uses up its time slot.
  const int64_t n = frame_count_++;
  const AVRational frame_time = av_inv_q(enc_ctx_->framerate);
  // CMTime has an integer timescale, so the time base's numerator goes into the value. At
  // 30000/1001 fps with time base 1001/30000, frame 2 rescales to 2 ticks and becomes 2002/30000;
  // the callback divides by 1001 to get 2 back.
  const CMTime pts = CMTimeMake(av_rescale_q(n, frame_time, enc_ctx_->time_base) * enc_ctx_->time_base.num,
                                enc_ctx_->time_base.den);
  const OSStatus status =
      VTCompressionSessionEncodeFrame(session_, pb, pts, kCMTimeInvalid, nullptr, nullptr, nullptr);
  // Drops only this function's reference; the session retains the buffer for as long as it needs
  // the pixels.
  CVPixelBufferRelease(pb);
  if (status) {
    LOG(3) << "PREncodeFrame failed " << status;
    return AVERROR_EXTERNAL;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Once a packet has arrived, further frames are refused until ReceivePacket finds the queue
  // empty. Taking the last packet doesn't lift this; the caller has to go on until it gets EAGAIN.
  packets_waiting_ = !packets_.empty();
  return 0;
}

int ProresEncoder::SendEOF() {
  if (out_end_) return 0;
  return SendFrame(nullptr);
}

int ProresEncoder::ReceivePacket(std::shared_ptr<KOVPacket>& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (error_) return error_;
  if (!packets_.empty()) {
    out = packets_.front();
    packets_.pop_front();
    return 0;
  }
  // Reached only with an empty queue, which lets SendFrame accept input again. After a flush the
  // same state means the end of the stream.
  packets_waiting_ = false;
  return out_end_ ? AVERROR_EOF : AVERROR(EAGAIN);
}

void ProresEncoder::VTEncOutputCallback_s(void* refcon, void*, OSStatus status, VTEncodeInfoFlags,
                                          CMSampleBufferRef sample) {
  static_cast<ProresEncoder*>(refcon)->VTEncOutputCallback(status, sample);
}

void ProresEncoder::VTEncOutputCallback(OSStatus status, CMSampleBufferRef sample) {
  if (status || !sample) {
    LOG(3) << "Error encoding frame " << status;
    error_ = AVERROR_EXTERNAL;
    return;
  }
  // A sample counts as a key frame unless its attachments carry a true NotSync value; a missing
  // array or key means sync.
  bool key = true;
  CFArrayRef attachments = CMSampleBufferGetSampleAttachmentsArray(sample, false);
  if (attachments && CFArrayGetCount(attachments) > 0) {
    auto dict = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(attachments, 0));
    CFTypeRef not_sync = dict ? CFDictionaryGetValue(dict, kCMSampleAttachmentKey_NotSync) : nullptr;
    key = !(not_sync && CFBooleanGetValue(static_cast<CFBooleanRef>(not_sync)));
  }
  const size_t size = CMSampleBufferGetTotalSampleSize(sample);
  auto pkt = NewPacket();
  const int ret = av_new_packet(pkt.get(), int(size));
  CHECK(ret == 0) << "av_new_packet failed " << ret;
  // The block buffer may be made of several separate pieces; this call gathers them into the
  // packet's single allocation.
  const OSStatus copied = CMBlockBufferCopyDataBytes(CMSampleBufferGetDataBuffer(sample), 0, size, pkt->data);
  if (copied) {
    LOG(3) << "Cannot copy data: " << copied;
    error_ = AVERROR_EXTERNAL;
    return;
  }
  const CMTime pts = CMSampleBufferGetPresentationTimeStamp(sample);
  const CMTime dts = CMSampleBufferGetDecodeTimeStamp(sample);
  // Undoes the numerator that SendFrame multiplied in, giving ticks of the context's time base.
  pkt->pts = pts.value / enc_ctx_->time_base.num;
  // Without reordering the session may leave the decode time invalid; the presentation time then
  // serves for both.
  pkt->dts = (CMTIME_IS_VALID(dts) ? dts.value : pts.value) / enc_ctx_->time_base.num;
  pkt->size = int(size);
  if (key)
    pkt->flags |= AV_PKT_FLAG_KEY;
  else
    LOG(3) << "encoded slice frame";
  if (++out_count_ == 1) LOG(1) << "prores encoded first packet, size " << size;
  // The packet is built before the lock is taken, so SendFrame and ReceivePacket wait only for the
  // list insertion.
  std::lock_guard<std::mutex> lock(mutex_);
  packets_.push_back(pkt);
}

}  // namespace zor
