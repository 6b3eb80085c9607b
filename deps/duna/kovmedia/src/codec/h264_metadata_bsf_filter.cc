/*
 * Decides whether an H.264 stream needs its reordering fields rewritten, and does it through
 * FFmpeg's bitstream filter. FilterExtradata has to run before Filter: it stores the source and
 * rewritten parameter sets, and until then packets pass untouched. Afterwards a key packet that
 * opens with the source bytes gets the stored result spliced in, and other key packets go through
 * the filter. Failures are logged or passed over, and the caller gets its input back.
 */
#include "codec/h264_metadata_bsf_filter.h"

#include <cstring>

extern "C" {
#include <libavcodec/extradata_parse.h>
}

#include "av_toolbox/av_error.h"
#include "llog.h"

namespace zor {

bool H264MetadataBsfFilter::ShouldFilter(AVCodecContext* ctx, const Extradata& extradata) {
  if (!extradata.data() || extradata.size() == 0) {
    LOG(2) << "no extradata, no sps to rewrite";
    return false;
  }
  AVBufferRef* sps = nullptr;
  AVBufferRef* pps = nullptr;
  int ret = av_h264_extradata_parse(ctx, extradata.data(), extradata.size(), &sps, &pps);
  bool answer = false;
  AVH264SPSInfo info{};
  if (ret >= 0 && sps && av_h264_sps_get_info(sps, &info) >= 0) {
    // One reference frame with num_reorder_frames 2 answers true; two reference frames, or no VUI,
    // answer false.
    answer = info.vui_parameters_present_flag == 1 && info.ref_frame_count <= 1 && info.num_reorder_frames > 0;
  }
  // Runs on failure too: av_buffer_unref accepts a null reference, so a parse that found only one
  // set needs no extra branch.
  av_buffer_unref(&sps);
  av_buffer_unref(&pps);
  return answer;
}

H264MetadataBsfFilter::H264MetadataBsfFilter() {
  auto filter = std::make_shared<BSFFilter>();
  int ret = filter->Open("h264_metadata", AV_CODEC_ID_H264);
  if (ret < 0) {
    LOG(3) << "open filter failed, " << FFmpegErrorToString(ret);
    return;
  }
  ret = filter->SetFilterOptions("num_reorder_frames=0:max_dec_frame_buffering=1");
  if (ret < 0) {
    LOG(3) << "set filter option failed, " << FFmpegErrorToString(ret);
    return;
  }
  // Assigned last, so a filter that failed to open or to take its options leaves filter_ null,
  // which the other methods treat as pass-through.
  filter_ = filter;
}

Extradata H264MetadataBsfFilter::FilterExtradata(const Extradata& extradata) {
  if (!filter_) return extradata;
  // avcC data starts with version byte 1, while an Annex B start code starts with 0.
  if (extradata.size() > 0 && extradata.data()[0] == 1) {
    // The filter writes Annex B only; length-prefixed packets would be misread.
    LOG(2) << "sps rewriter needs annex b parameter sets, the avcC stream passes unchanged";
    // With filter_ gone, later Filter calls return their packets as they are.
    filter_.reset();
    source_.reset();
    rewritten_.reset();
    return extradata;
  }
  source_ = std::make_shared<Extradata>(extradata);
  std::shared_ptr<AVPacket> in = NewPacketFromBuf(extradata.data(), extradata.size(), 0, 0, true, 0);
  std::shared_ptr<AVPacket> out = in ? DoFilter(in) : nullptr;
  // DoFilter returns its input on failure, so rewritten_ then equals the source and splicing
  // changes no bytes.
  rewritten_ = out ? std::make_shared<Extradata>(out->data, out->size) : std::make_shared<Extradata>(extradata);
  return *rewritten_;
}

std::shared_ptr<AVPacket> H264MetadataBsfFilter::Filter(const std::shared_ptr<AVPacket>& packet) {
  if (!filter_ || !source_ || !packet || !(packet->flags & AV_PKT_FLAG_KEY)) return packet;
  const int n = source_->size();
  if (n > 0 && packet->size >= n && memcmp(packet->data, source_->data(), size_t(n)) == 0) {
    return ReplaceMetaOfPacket(packet);
  }
  return DoFilter(packet);
}

std::shared_ptr<AVPacket> H264MetadataBsfFilter::ReplaceMetaOfPacket(const std::shared_ptr<AVPacket>& packet) {
  const int source = source_->size();
  const int rewritten = rewritten_ ? rewritten_->size() : source;
  const uint8_t* head = rewritten_ ? rewritten_->data() : source_->data();
  // With a 1000-byte packet, 40 source bytes and 42 rewritten ones, the result has 1002 bytes: 42
  // new, then the 960 that followed the old sets.
  std::shared_ptr<KOVPacket> out = NewPacket(packet->size + rewritten - source);
  if (!out) return packet;
  if (rewritten > 0) memcpy(out->data, head, size_t(rewritten));
  memcpy(out->data + rewritten, packet->data + source, size_t(packet->size - source));
  // Timestamps, flags and side data come over here; the memcpy calls moved only the payload.
  if (av_packet_copy_props(out.get(), packet.get()) < 0) return packet;
  return out;
}

std::shared_ptr<AVPacket> H264MetadataBsfFilter::DoFilter(const std::shared_ptr<AVPacket>& packet) {
  // The filter takes over what it is sent: send a reference, keep the packet.
  std::shared_ptr<AVPacket> sent = ClonePacket(packet);
  if (!sent) return packet;
  int ret = filter_->SendPacket(sent);
  if (ret < 0) {
    LOG(3) << "send packet to filter failed, " << FFmpegErrorToString(ret);
    return packet;
  }
  std::shared_ptr<KOVPacket> out = NewPacket();
  // A filter that wants more input also reports a negative code, so that case returns the original
  // packet as well.
  ret = filter_->ReceivePacket(out);
  if (ret < 0) {
    LOG(3) << "receive packet from filter failed, " << FFmpegErrorToString(ret);
    return packet;
  }
  return out;
}

}  // namespace zor
