/*
 * Gives pixel formats and compute types their log names and answers how blue is placed in packed
 * RGB pixels. Nothing here keeps state, and values outside the enums get a fallback name instead
 * of an error.
 */
#include "lumo_types.h"

namespace lumo {

std::string PixelFormat2Str(const ePixelFormat& format) {
  switch (format) {
    case ePixelFormat::RGB24: return "RGB24";
    case ePixelFormat::BGR24: return "BGR24";
    case ePixelFormat::BGRA32: return "BGRA32";
    case ePixelFormat::RGBA32: return "RGBA32";
    case ePixelFormat::YUV444: return "YUV444";
    case ePixelFormat::YUV420: return "YUV420";
    case ePixelFormat::YV12: return "YV12";
    case ePixelFormat::NV12: return "NV12";
    case ePixelFormat::NV21: return "NV21";
    case ePixelFormat::GRAY: return "GRAY";
  }
  // Reached only by a value that matches no enumerator, such as one cast from an int.
  return "UNKNOWN";
}

std::ostream& operator<<(std::ostream& os, const ePixelFormat& format) { return os << PixelFormat2Str(format); }

std::ostream& operator<<(std::ostream& os, const eComputeType& type) {
  switch (type) {
    case eComputeType::CPU: return os << "cpu";
    case eComputeType::SIMD: return os << "simd";
    case eComputeType::METAL: return os << "metal";
    case eComputeType::OPENCL: return os << "opencl";
    case eComputeType::CUDA: return os << "cuda";
    case eComputeType::OPENGL: return os << "opengl";
    case eComputeType::VULKAN: return os << "vulkan";
  }
  return os << "unknown";
}

bool IsRgbFamily(ePixelFormat format) {
  return format == ePixelFormat::RGB24 || format == ePixelFormat::BGR24 || format == ePixelFormat::BGRA32 ||
         format == ePixelFormat::RGBA32;
}

int BlueIndex(ePixelFormat format) {
  // YUV and GRAY formats also give 0, so test IsRgbFamily first. Within that family red sits at 2
  // minus this index.
  return (format == ePixelFormat::RGB24 || format == ePixelFormat::RGBA32) ? 2 : 0;
}

}  // namespace lumo
