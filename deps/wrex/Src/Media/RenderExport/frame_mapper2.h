// Conversions between decoded frames and the CPU images of the export stages.
#pragma once

#include <memory>

#include <opencv2/core.hpp>

extern "C" {
#include <libavutil/frame.h>
}

namespace wrex {

class FrameMapper2 {
 public:
  virtual ~FrameMapper2() = default;
  // An ExMatColorType2 value.
  virtual int GetCVMatColorType() = 0;
  // Empty on a failed conversion.
  virtual cv::Mat MapAVFrame2CVMat(const std::shared_ptr<AVFrame>& frame) = 0;
  // Null on a failed conversion.
  virtual std::shared_ptr<AVFrame> MapCVMat2AVFrame(const cv::Mat& mat) = 0;
};

// Frames into and out of the transition cache.
class CacheMapper2 {
 public:
  virtual ~CacheMapper2() = default;
  virtual std::shared_ptr<AVFrame> MapAVFrameCachePush(const std::shared_ptr<AVFrame>& frame) = 0;
  virtual std::shared_ptr<AVFrame> MapAVFrameCachePop(const std::shared_ptr<AVFrame>& frame) = 0;
  // A new frame header over the same buffers.
  virtual std::shared_ptr<AVFrame> CloneCacheFrame(const std::shared_ptr<AVFrame>& frame) = 0;
};

}  // namespace wrex
