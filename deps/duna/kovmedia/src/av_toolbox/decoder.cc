/*
 * Runs one FFmpeg codec context through open, send, receive and flush, handing FFmpeg's return
 * codes back to the caller. Packets go in through SendPacket and frames come out of ReceiveFrame,
 * which fills in missing audio timestamps on the way. A context with stock VideoToolbox
 * acceleration needs extra steps on flush and destruction, because its acceleration context is set
 * up and freed by calls of its own.
 */
#include "av_toolbox/decoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/videotoolbox.h>
}

#include "av_toolbox/av_error.h"
#include "av_toolbox/codec_context.h"
#include "av_toolbox/frame_util.h"
#include "llog.h"

namespace zor {

Decoder::Decoder(const std::shared_ptr<AVCodecContext>& ctx) : dec_ctx_(ctx) {
  CHECK(dec_ctx_ != nullptr);
}

Decoder::~Decoder() {
  // Must come before dec_ctx_ is released, since the acceleration context hangs on the codec
  // context; it happens even if another owner still holds that context.
  if (IsStockVideoToolboxDecoder(dec_ctx_.get())) av_videotoolbox_default_free(dec_ctx_.get());
}

int Decoder::Open() {
  const AVPixelFormat pix_fmt = dec_ctx_->pix_fmt;
  AVDictionary* options = nullptr;
  if (qsv_gpu_copy_) {
    av_dict_set(&options, "gpu_copy", "on", 0);
    av_dict_set_int(&options, "async_depth", 1, 0);
  }
  const AVCodec* codec = dec_ctx_->codec;
  if (codec && codec->wrapper_name && strcmp(codec->wrapper_name, "cuvid") == 0)
    av_dict_set_int(&options, "surfaces", cuvid_surfaces_ > 0 ? cuvid_surfaces_ : 10, 0);
  int ret = avcodec_open2(dec_ctx_.get(), codec, &options);
  // avcodec_open2 leaves options it did not recognise in the dictionary, so it is freed whatever
  // the result.
  av_dict_free(&options);
  // The HEVC decoder resets pix_fmt on open; a context prepared for the
  // hardware acceleration must keep it.
  if (ret >= 0 && codec && strcmp(codec->name, "hevc") == 0) dec_ctx_->pix_fmt = pix_fmt;
  if (ret < 0) LOG(3) << "avcodec open failed:" << FFmpegErrorToString(ret);
  return ret;
}

int Decoder::SendPacket(const std::shared_ptr<AVPacket>& in_pkt) {
  CHECK(in_pkt != nullptr);
  if (!first_packet_sent_ && !(in_pkt->flags & AV_PKT_FLAG_KEY))
    LOG(3) << "first packet send to decoder is not key frame";
  first_packet_sent_ = true;
  int ret = avcodec_send_packet(dec_ctx_.get(), in_pkt.get());
  if (ret == AVERROR(EAGAIN))
    LOG(0) << "send_packet error EAGAIN";
  else if (ret != 0)
    LOG(3) << "send_packet err, code:" << ret << ", desc:" << FFmpegErrorToString(ret);
  return ret;
}

// A null packet starts draining: ReceiveFrame then gives the remaining frames and finally
// AVERROR_EOF.
int Decoder::SendEOF() { return avcodec_send_packet(dec_ctx_.get(), nullptr); }

void Decoder::FillAudioTimestamp(AVFrame* frame) {
  const AVRational tb = dec_ctx_->pkt_timebase;
  // Without a packet time base or a rate there is no duration to step by.
  if (tb.num <= 0 || tb.den <= 0 || frame->sample_rate <= 0) return;
  // Example: 1024 samples at 48000 Hz in a 1/1000 time base last 21 units. After a frame at 100
  // the next is expected at 121; a frame without a timestamp gets 121 and moves the expectation to
  // 142.
  const int64_t duration = av_rescale_q(frame->nb_samples, AVRational{1, frame->sample_rate}, tb);
  if (!audio_pts_started_) {
    next_audio_pts_ = frame->pts;
    audio_pts_started_ = true;
  }
  if (frame->pts == AV_NOPTS_VALUE) {
    // Until some frame has carried a timestamp there is nothing to count from, and frames without
    // one pass unchanged.
    if (next_audio_pts_ != AV_NOPTS_VALUE) {
      frame->pts = next_audio_pts_;
      next_audio_pts_ += duration;
    }
  } else {
    next_audio_pts_ = frame->pts + duration;
  }
}

int Decoder::ReceiveFrame(std::shared_ptr<AVFrame>& out) {
  auto frame = NewAVFrame();
  int ret = avcodec_receive_frame(dec_ctx_.get(), frame.get());
  if (ret == 0) {
    if (dec_ctx_->codec_type == AVMEDIA_TYPE_AUDIO) FillAudioTimestamp(frame.get());
    out = frame;
  } else if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF && ret != AVERROR_EXIT) {
    LOG(3) << "receive frame err, code" << ret << " , desc:" << FFmpegErrorToString(ret);
  }
  return ret;
}

void Decoder::FlushBuffer() {
  if (IsStockVideoToolboxDecoder(dec_ctx_.get())) {
    if (!first_packet_sent_) return;
    // A fresh acceleration context for what follows.
    AVVideotoolboxContext* avvtCtx = nullptr;
    // hwaccel_context has to be looked at here, because av_videotoolbox_default_free clears it.
    if (dec_ctx_->hwaccel_context) {
      avvtCtx = av_videotoolbox_alloc_context();
      CHECK(avvtCtx != nullptr) << "no memory!!";
    }
    av_videotoolbox_default_free(dec_ctx_.get());
    av_videotoolbox_default_init2(dec_ctx_.get(), avvtCtx);
  }
  avcodec_flush_buffers(dec_ctx_.get());
  first_packet_sent_ = false;
}

}  // namespace zor
