#include "av_toolbox/encoder.h"

#include "av_toolbox/av_error.h"
#include "av_toolbox/frame_util.h"
#include "llog.h"

namespace zor {

Encoder::Encoder(const std::shared_ptr<AVCodecContext>& ctx) : enc_ctx_(ctx) {}

Encoder::~Encoder() { av_packet_free(&bufferPkt_); }

int Encoder::Open() {
  // A failed open clears the context's codec.
  const AVCodec* codec = enc_ctx_->codec;
  int ret = avcodec_open2(enc_ctx_.get(), codec, nullptr);
  if (ret < 0) {
    const char* name = codec ? avcodec_get_name(codec->id) : nullptr;
    LOG(3) << "avcodec open encoder:" << (name ? name : "null") << " failed:" << FFmpegErrorToString(ret);
  }
  if (!bufferPkt_) bufferPkt_ = av_packet_alloc();
  CHECK(bufferPkt_ != nullptr);
  return ret;
}

int Encoder::SendFrame(const std::shared_ptr<AVFrame>& in_frame) {
  CHECK(in_frame != nullptr);
  auto frame = CloneAVFrame(in_frame);
  if (!frame) return AVERROR(ENOMEM);
  frame->pict_type = AV_PICTURE_TYPE_NONE;
  int ret = avcodec_send_frame(enc_ctx_.get(), frame.get());
  if (ret == AVERROR(EAGAIN))
    LOG(2) << "send frame err EAGAIN, you should receive pkt first";
  else if (ret < 0)
    LOG(2) << "send frame err:" << FFmpegErrorToString(ret);
  return ret;
}

int Encoder::SendEOF() { return avcodec_send_frame(enc_ctx_.get(), nullptr); }

int Encoder::ReceivePacket(std::shared_ptr<KOVPacket>& out) {
  if (!bufferPkt_) {
    out = nullptr;
    return AVERROR(EINVAL);
  }
  int ret = avcodec_receive_packet(enc_ctx_.get(), bufferPkt_);
  if (ret < 0) {
    out = nullptr;
    if (ret != AVERROR(EAGAIN)) LOG(2) << "receive pkt warning:" << FFmpegErrorToString(ret);
    return ret;
  }
  auto pkt = NewPacket();
  int ref = av_packet_ref(pkt.get(), bufferPkt_);
  av_packet_unref(bufferPkt_);
  if (ref < 0) {
    out = nullptr;
    return ref;
  }
  out = pkt;
  return ret;
}

}  // namespace zor
