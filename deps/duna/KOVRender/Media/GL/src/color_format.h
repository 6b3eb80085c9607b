// The colour formats that loaders, frames, media textures and converters
// share, and the YUV-to-RGB matrices.
#pragma once

#include <cstdint>
#include <optional>

#include <glm/mat4x4.hpp>

namespace kovrender {

enum ColorFormat : int32_t {
  NV12 = 0,
  NV12_FULL_RANGE = 1,
  YUV420P = 2,
  YUVJ420P = 3,
  P010 = 4,
  P010_FULL_RANGE = 5,
  YUV420P10 = 6,
  YUV420P10_FULL_RANGE = 7,
  YUVJ422P = 8,
  YUV422P10 = 9,
  YUVJ444P = 10,
  YUV444P10 = 11,
  RGB24 = 12,
  RGBA = 13,
  RGB48 = 14,
  RGBA64 = 15,
  OES = 20,
  OES_FULL_RANGE = 21,
};

enum class ColorSpace : int32_t { NONE = 0, BT709 = 1, BT601 = 2 };

// Column-major, applied to (Y, U, V, 1).
extern const glm::mat4 kYUVToRGBMatrix_BT601;
extern const glm::mat4 kYUVToRGBMatrix_BT709;

bool IsNV12Layout(ColorFormat format);
bool IsThreePlaneYuv(ColorFormat format);
bool IsRgbFormat(ColorFormat format);
bool IsOesFormat(ColorFormat format);
// YUVJ422P and YUVJ444P come only from full-range pictures and count as full range.
bool IsFullRange(ColorFormat format);
bool Is16Bit(ColorFormat format);

// From an FFmpeg pixel format and colour range; none for a pair without a
// colour format (logged as "pixel format: ..., color range: ...").
std::optional<ColorFormat> MakeColorFormat(int pixelFormat, int colorRange, bool quiet = false);

}  // namespace kovrender
