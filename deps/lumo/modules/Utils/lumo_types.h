// Pixel formats, compute back-ends, YUV matrices and ranges of the vision library.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace lumo {

enum class ePixelFormat : int32_t {
  RGB24 = 1,
  BGR24 = 2,
  BGRA32 = 3,
  RGBA32 = 4,
  YUV444 = 5,
  YUV420 = 6,  // I420 in one single-channel matrix of rows * 3 / 2
  YV12 = 7,
  NV12 = 8,
  NV21 = 9,
  GRAY = 10,
};

enum class eComputeType : int32_t {
  CPU = 1,
  SIMD = 2,
  METAL = 3,
  OPENCL = 4,
  CUDA = 5,
  OPENGL = 6,
  VULKAN = 7,
};

enum class eYuvEnc : int32_t { BT601 = 0, BT709 = 1 };
enum class eColorRange : int32_t { FULL = 0, LIMITED = 1 };

std::string PixelFormat2Str(const ePixelFormat& format);
std::ostream& operator<<(std::ostream& os, const ePixelFormat& format);
std::ostream& operator<<(std::ostream& os, const eComputeType& type);

// True for RGB24, BGR24, BGRA32 and RGBA32.
bool IsRgbFamily(ePixelFormat format);
// Byte index of blue in an RGB-family pixel: 2 for RGB24/RGBA32, else 0.
int BlueIndex(ePixelFormat format);

}  // namespace lumo
