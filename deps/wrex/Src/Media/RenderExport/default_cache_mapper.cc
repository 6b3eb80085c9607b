/*
 * Converts transition frames on their way into and out of the cache. A push expects VideoToolbox
 * frames and logs an error for others, yet still passes them on as clones; a pop expects memory
 * frames and gives null for a VideoToolbox one.
 */
#include "default_cache_mapper.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "av_toolbox/frame_util.h"
#include "llog.h"
#include "wrex_frame_util.h"

namespace wrex {

namespace {

const char* FormatName(int format) {
  const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
  // The name is null for an unknown format, and a null C string must not be streamed.
  return name ? name : "null";
}

}  // namespace

std::shared_ptr<AVFrame> DefaultCacheMapper::MapAVFrameCachePush(const std::shared_ptr<AVFrame>& frame) {
  last_.Note(*frame, " input frame format mismatch(", " input colorrange mismatch(",
             " inputFrame colorspace mismatch(");
  if (frame->format == AV_PIX_FMT_VIDEOTOOLBOX) return CVPixelBufferToAVFrame(frame);
  LOG(3) << " error push cache fmt " << FormatName(frame->format);
  return CloneCacheFrame(frame);
}

std::shared_ptr<AVFrame> DefaultCacheMapper::MapAVFrameCachePop(const std::shared_ptr<AVFrame>& frame) {
  if (frame->format == AV_PIX_FMT_VIDEOTOOLBOX) {
    LOG(3) << " ios error pop cache fmt " << FormatName(frame->format);
    return nullptr;
  }
  return AVFrameToCVPixelBuffer(frame);
}

std::shared_ptr<AVFrame> DefaultCacheMapper::CloneCacheFrame(const std::shared_ptr<AVFrame>& frame) {
  return zor::CloneAVFrame(frame);
}

}  // namespace wrex
