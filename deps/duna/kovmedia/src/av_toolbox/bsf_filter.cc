/*
 * Creates a bitstream filter context by name, initialises it and passes packets through it. Open
 * replaces the context held so far, then runs the initialisation; sending and receiving work on
 * that context and return FFmpeg's codes. Without a context they fail with AVERROR(EINVAL).
 */
#include "av_toolbox/bsf_filter.h"

extern "C" {
#include <libavutil/opt.h>
}

#include "av_toolbox/av_error.h"
#include "llog.h"

namespace zor {

namespace {

std::shared_ptr<AVBSFContext> AllocBSF(const std::string& name) {
  const AVBitStreamFilter* filter = av_bsf_get_by_name(name.c_str());
  if (!filter) return nullptr;
  AVBSFContext* ctx = nullptr;
  if (av_bsf_alloc(filter, &ctx) < 0 || !ctx) return nullptr;
  // av_bsf_free wants the address of a pointer, so the lambda passes that of its own parameter.
  // The context is freed with its last shared reference.
  return std::shared_ptr<AVBSFContext>(ctx, [](AVBSFContext* c) { av_bsf_free(&c); });
}

}  // namespace

std::shared_ptr<AVBSFContext> NewAVBSFContext(const std::string& name, const AVStream* st) {
  auto ctx = AllocBSF(name);
  // With a null stream the context just allocated is released again by its deleter on return.
  if (!ctx || !st) return nullptr;
  CHECK(avcodec_parameters_copy(ctx->par_in, st->codecpar) >= 0);
  ctx->time_base_in = st->time_base;
  return ctx;
}

std::shared_ptr<AVBSFContext> NewAVBSFContext(const std::string& name, const AVCodecID& id) {
  auto ctx = AllocBSF(name);
  if (!ctx) return nullptr;
  // Only the codec id is known here; the other input parameters and the time base keep their
  // defaults, unlike in the stream variant.
  ctx->par_in->codec_id = id;
  return ctx;
}

int BSFFilter::Init() {
  // The context is null here when the filter name is unknown, the allocation failed or the stream
  // was null.
  if (!ctx_) return -1;
  int ret = av_bsf_init(ctx_.get());
  if (ret < 0) LOG(3) << "bsf_init failed:" << ret << " " << FFmpegErrorToString(ret);
  return ret;
}

int BSFFilter::Open(const std::string& name, const AVCodecID& id) {
  ctx_ = NewAVBSFContext(name, id);
  return Init();
}

int BSFFilter::Open(const std::string& name, const AVStream* stream) {
  ctx_ = NewAVBSFContext(name, stream);
  return Init();
}

int BSFFilter::SetFilterOptions(const std::string& options) {
  // priv_data is null for a filter that has no private options.
  if (!ctx_ || !ctx_->priv_data) return AVERROR(EINVAL);
  return av_opt_set_from_string(ctx_->priv_data, options.c_str(), nullptr, "=", ":");
}

int BSFFilter::SendPacket(const std::shared_ptr<KOVPacket>& packet) {
  if (!ctx_) return AVERROR(EINVAL);
  // On success the contents move into the filter and the caller's packet is left blank, so
  // anything still needed from it must be saved before.
  return av_bsf_send_packet(ctx_.get(), packet.get());
}

int BSFFilter::SendPacket(const std::shared_ptr<AVPacket>& packet) {
  if (!ctx_) return AVERROR(EINVAL);
  return av_bsf_send_packet(ctx_.get(), packet.get());
}

int BSFFilter::ReceivePacket(std::shared_ptr<KOVPacket>& packet) {
  if (!ctx_ || !packet) return AVERROR(EINVAL);
  return av_bsf_receive_packet(ctx_.get(), packet.get());
}

}  // namespace zor
