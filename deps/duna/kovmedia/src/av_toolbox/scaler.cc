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

bool Scaler::Init(const std::shared_ptr<AVFrame>& first) {
  if (sws_) return true;
  if (!first) return false;
  const AVFrame* src = first.get();
  sws_ = sws_getContext(src->width, src->height, AVPixelFormat(src->format), width_, height_, format_, flags_,
                        nullptr, nullptr, nullptr);
  if (!sws_) return false;
  in_width_ = src->width;
  in_height_ = src->height;
  in_format_ = src->format;
  return true;
}

int Scaler::ScaleFrame(const std::shared_ptr<AVFrame>& in, std::shared_ptr<AVFrame>& out) {
  const AVFrame* src = in.get();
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
