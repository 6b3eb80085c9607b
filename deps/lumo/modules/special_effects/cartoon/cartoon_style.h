// Cartoon effect of video frames: dark flowing outlines over posterised, smoothed colours
// with a fixed colour look. Open with a compute type, set the pixel format, then hand in
// one frame per call; results come out a few calls later (-20 until then).
#pragma once

#include <opencv2/core.hpp>

#include <memory>

#include "lumo_error.h"
#include "lumo_types.h"

typedef struct __CVBuffer* CVPixelBufferRef;

namespace lumo {

class CartoonStyleBase;

class CartoonStyle {
 public:
  // cpu: true; metal: when Metal Performance Shaders are there; vulkan by its probe; else false.
  static bool IsComputeTypeSupport(eComputeType type);

  // Creates the cpu or metal implementation; -3 for any other type. A second call keeps the first.
  aError open(eComputeType type);
  // The frames' pixel format (BGR24 until set); no effect before open.
  void SetPixelFormat(ePixelFormat format);

  // One frame in main memory. The first non-empty frame fixes the size; -10 "input size
  // change" for a later frame of another size. An empty input drains the stream.
  aError CartoonFrame(cv::Mat in, cv::Mat& out);
  // One frame in 32-bit BGRA pixel buffers (metal only; -3 otherwise); a null input drains.
  aError CartoonFrame(CVPixelBufferRef in, CVPixelBufferRef out);

  // The implementation, for tests; null before open.
  CartoonStyleBase* impl() const { return impl_.get(); }

 private:
  std::shared_ptr<CartoonStyleBase> impl_;
  bool inited_ = false;
  eComputeType computeType_ = eComputeType(0);
  int width_ = 0;
  int height_ = 0;
};

}  // namespace lumo
