// Converts video frames to another size or pixel format with libswscale.
#pragma once

#include <memory>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

struct SwsContext;

namespace zor {

class Scaler {
 public:
  Scaler(int width, int height, AVPixelFormat format, int flags);
  ~Scaler();
  Scaler(const Scaler&) = delete;
  Scaler& operator=(const Scaler&) = delete;

  // Before Init: the frames' YUV matrix is converted to this one, which the
  // output frames then carry; their range stays.
  void SetOutputMatrix(AVColorSpace matrix) { out_matrix_ = matrix; }

  // Builds the context once from the first frame's size and format.
  bool Init(const std::shared_ptr<AVFrame>& first);
  // Output rows, or a negative error; a frame of another size or format
  // than Init's gives AVERROR(EINVAL).
  int ScaleFrame(const std::shared_ptr<AVFrame>& in, std::shared_ptr<AVFrame>& out);

 private:
  int width_;
  int height_;
  int flags_;
  AVPixelFormat format_;
  AVColorSpace out_matrix_ = AVCOL_SPC_UNSPECIFIED;
  SwsContext* sws_ = nullptr;
  int in_width_ = 0;
  int in_height_ = 0;
  int in_format_ = AV_PIX_FMT_NONE;
};

}  // namespace zor
