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
  if (!in || in->format != AV_PIX_FMT_VIDEOTOOLBOX) return in;
  auto copy = CopyCVPixelBufferToFrame(reinterpret_cast<CVPixelBufferRef>(in->data[3]), 32);
  if (copy) av_frame_copy_props(copy.get(), in.get());
  return copy;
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
  av_frame_copy_props(dst.get(), src);
  out = dst;
  return ret;
}

}  // namespace zor
