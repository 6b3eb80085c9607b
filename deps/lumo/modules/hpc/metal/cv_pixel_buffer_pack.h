// Copies between a pixel buffer's pixels and an OpenCV image on the CPU.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>

#include "lumo_error.h"

// The platform video layer's pixel buffer type.
typedef struct __CVBuffer* CVPixelBufferRef;

namespace lumo {

class CVPixelBufferPack {
 public:
  // Records the buffer, not retained: the caller keeps it alive while the pack is used.
  explicit CVPixelBufferPack(CVPixelBufferRef buffer);
  ~CVPixelBufferPack();
  CVPixelBufferPack(const CVPixelBufferPack&) = delete;
  CVPixelBufferPack& operator=(const CVPixelBufferPack&) = delete;

  aError Upload(const cv::Mat& src_mat);
  aError Download(cv::Mat& dst_mat);

 private:
  CVPixelBufferRef cv_px_buf_ = nullptr;
  bool owns_buffer_ = false;
  uint64_t width_ = 0;
  uint64_t height_ = 0;
  uint32_t format_ = 0;
};

}  // namespace lumo
