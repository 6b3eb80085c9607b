/*
 * Scales and converts frames through one swscale context that Init builds from the first frame and
 * ScaleFrame reuses. VideoToolbox frames are first copied into memory, so both methods see the
 * software pixel format. Init has to succeed before ScaleFrame, and a requested output matrix has
 * to be set before Init, since it is built into the context.
 */
#include "av_toolbox/scaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include "av_toolbox/av_error.h"
#include "av_toolbox/frame_util.h"
#include "llog.h"

namespace zor {

Scaler::Scaler(int width, int height, AVPixelFormat format, int flags)
    : width_(width), height_(height), flags_(flags), format_(format) {}

Scaler::~Scaler() { sws_freeContext(sws_); }

namespace {
// A VideoToolbox frame as a software copy of its pixel buffer; others as they are.
std::shared_ptr<AVFrame> SoftwareFrame(const std::shared_ptr<AVFrame>& in) {
  // For this format FFmpeg keeps the CVPixelBuffer in data[3]. A null input or a failed copy gives
  // null, which both callers treat as failure.
  if (!in || in->format != AV_PIX_FMT_VIDEOTOOLBOX) return in;
  auto copy = CopyCVPixelBufferToFrame(reinterpret_cast<CVPixelBufferRef>(in->data[3]), 32);
  if (copy) av_frame_copy_props(copy.get(), in.get());
  return copy;
}

int SwsMatrix(AVColorSpace matrix) {
  switch (matrix) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default: return SWS_CS_DEFAULT;
  }
}
}  // namespace

bool Scaler::Init(const std::shared_ptr<AVFrame>& first) {
  if (sws_) return true;
  auto sw = SoftwareFrame(first);
  if (!sw) return false;
  const AVFrame* src = sw.get();
  sws_ = sws_getContext(src->width, src->height, AVPixelFormat(src->format), width_, height_, format_, flags_,
                        nullptr, nullptr, nullptr);
  if (!sws_) return false;
  if (out_matrix_ != AVCOL_SPC_UNSPECIFIED) {
    int *inverse, *table, srcFull, dstFull, brightness, contrast, saturation;
    // The same range flag goes to both sides, so only the matrix changes and levels are not
    // stretched.
    const int full = src->color_range == AVCOL_RANGE_JPEG;
    if (sws_getColorspaceDetails(sws_, &inverse, &srcFull, &table, &dstFull, &brightness, &contrast, &saturation) <
            0 ||
        sws_setColorspaceDetails(sws_, sws_getCoefficients(SwsMatrix(src->colorspace)), full,
                                 sws_getCoefficients(SwsMatrix(out_matrix_)), full, brightness, contrast,
                                 saturation) < 0) {
      // A non-null sws_ marks the scaler as ready, so a half-configured context is dropped;
      // ScaleFrame then refuses frames and Init can be tried again.
      sws_freeContext(sws_);
      sws_ = nullptr;
      return false;
    }
  }
  in_width_ = src->width;
  in_height_ = src->height;
  in_format_ = src->format;
  return true;
}

int Scaler::ScaleFrame(const std::shared_ptr<AVFrame>& in, std::shared_ptr<AVFrame>& out) {
  auto sw = SoftwareFrame(in);
  const AVFrame* src = sw.get();
  // The context reads rows of Init's size and layout only.
  if (!sws_ || !src || src->width != in_width_ || src->height != in_height_ || src->format != in_format_) {
    LOG(3) << "scale err: frame does not match the scaler's input";
    out = nullptr;
    return AVERROR(EINVAL);
  }
  auto dst = NewAVFrame(width_, height_, format_, 32);
  if (!dst) {
    out = nullptr;
    return AVERROR(ENOMEM);
  }
  int ret = sws_scale(sws_, src->data, src->linesize, 0, src->height, dst->data, dst->linesize);
  if (ret < 0) {
    LOG(3) << "scale err:" << FFmpegErrorToString(ret);
    out = nullptr;
    return ret;
  }
  // The copied properties include the source's colour space, so the output matrix has to be set
  // after them.
  av_frame_copy_props(dst.get(), src);
  if (out_matrix_ != AVCOL_SPC_UNSPECIFIED) dst->colorspace = out_matrix_;
  out = dst;
  return ret;
}

}  // namespace zor
