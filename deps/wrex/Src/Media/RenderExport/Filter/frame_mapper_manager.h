// Holder of a stage's frame mapper, with the way from an image to a new sample.
#pragma once

#include <memory>

#include "asset/media_sample.h"
#include "frame_mapper2.h"
#include "wrex_error.h"

namespace wrex {

// Code of the error a stage keeps when a frame or image cannot be converted.
constexpr int kFrameMapErrorCode = -3101;
FErrorPtr NewFrameMapError(const std::string& what);

class FrameMapperManager {
 public:
  virtual ~FrameMapperManager() = default;
  virtual void SetFrameMapper(const std::shared_ptr<FrameMapper2>& mapper) { frameMapper_ = mapper; }

  // Null when the image is empty or the mapper cannot build a frame of it.
  std::shared_ptr<zor::MediaSample> MatToSample(const cv::Mat& mat);
  int GetImageType() const;

 protected:
  std::shared_ptr<FrameMapper2> frameMapper_;
};

}  // namespace wrex
