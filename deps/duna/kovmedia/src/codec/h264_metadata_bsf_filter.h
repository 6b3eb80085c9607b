// Rewrites H.264 parameter sets so that they declare no frame reordering:
// "h264_metadata" with num_reorder_frames=0:max_dec_frame_buffering=1 over the
// extradata and every key packet. Without a working filter, and for avcC
// (length-prefixed) streams, everything passes.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "av_toolbox/bsf_filter.h"
#include "codec/extradata.h"

namespace zor {

class H264MetadataBsfFilter {
 public:
  // True when the SPS has VUI, at most one reference frame and
  // num_reorder_frames above 0.
  static bool ShouldFilter(AVCodecContext* ctx, const Extradata& extradata);

  H264MetadataBsfFilter();

  // The rewritten parameter sets, or a copy of the input without a filter.
  Extradata FilterExtradata(const Extradata& extradata);
  // Key packets rewritten; every other packet comes back as the same object.
  std::shared_ptr<AVPacket> Filter(const std::shared_ptr<AVPacket>& packet);

  bool HasFilter() const { return filter_ != nullptr; }

 private:
  std::shared_ptr<AVPacket> DoFilter(const std::shared_ptr<AVPacket>& packet);
  // The packet begins with the source parameter sets: splice the rewritten ones in.
  std::shared_ptr<AVPacket> ReplaceMetaOfPacket(const std::shared_ptr<AVPacket>& packet);

  std::shared_ptr<BSFFilter> filter_;
  std::shared_ptr<Extradata> source_;
  std::shared_ptr<Extradata> rewritten_;
};

}  // namespace zor
