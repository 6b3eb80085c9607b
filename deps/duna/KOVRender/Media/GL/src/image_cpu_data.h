// A CPU-side image that the stitching, fusion and colour stages attach to a
// frame bundle, named by its usage.
#pragma once

#include <cstdint>

#include "BufferRef.h"

namespace kovrender {

class ImageCPUData {
 public:
  enum Usage : int32_t {
    kUnknown = 0,
    kStitchUvMap = 1,
    kStitchAlphaMap = 2,
    kFusionLeftMap = 3,
    kFusionRightMap = 4,
    kOptStitchMap = 5,
    kRemapMap = 6,
    kColorAdjust = 7,
    kRotationQuat = 8,  // one quaternion of four 32-bit floats
  };

  ImageCPUData(Usage usage, brenk::ReadOnlyBufferRef data, int32_t width, int32_t height)
      : usage_(usage), data_(std::move(data)), width_(width), height_(height) {}

  Usage GetUsage() const { return usage_; }
  const brenk::ReadOnlyBufferRef& GetData() const { return data_; }
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }

 private:
  Usage usage_;
  brenk::ReadOnlyBufferRef data_;
  int32_t width_;
  int32_t height_;
};

}  // namespace kovrender
