// Texture pixel formats (values of Metal's pixel formats), usages, storage and cache modes.
#pragma once

#include <cstdint>

namespace lumo {

enum class MetalPixelFormat : uint32_t {
  kInvalid = 0,
  kA8Unorm = 1,
  kR8Unorm = 10,
  kR8Snorm = 12,
  kR8Uint = 13,
  kR8Sint = 14,
  kR16Unorm = 20,
  kR16Snorm = 22,
  kR16Uint = 23,
  kR16Sint = 24,
  kR16Float = 25,
  kRG8Unorm = 30,
  kRG8Snorm = 32,
  kRG8Uint = 33,
  kRG8Sint = 34,
  kR32Uint = 53,
  kR32Sint = 54,
  kR32Float = 55,
  kRG16Unorm = 60,
  kRG16Snorm = 62,
  kRG16Uint = 63,
  kRG16Sint = 64,
  kRG16Float = 65,
  kRGBA8Unorm = 70,
  kRGBA8Unorm_sRGB = 71,
  kRGBA8Snorm = 72,
  kRGBA8Uint = 73,
  kRGBA8Sint = 74,
  kBGRA8Unorm = 80,
  kBGRA8Unorm_sRGB = 81,
  kRGB10A2Unorm = 90,
  kRGB10A2Uint = 91,
  kRG11B10Float = 92,
  kRGB9E5Float = 93,
  kRG32Uint = 103,
  kRG32Sint = 104,
  kRG32Float = 105,
  kRGBA16Unorm = 110,
  kRGBA16Snorm = 112,
  kRGBA16Uint = 113,
  kRGBA16Sint = 114,
  kRGBA16Float = 115,
  kRGBA32Uint = 123,
  kRGBA32Sint = 124,
  kRGBA32Float = 125,
};

// Bits of Metal's texture usage: 1 shader read, 2 shader write, 4 render target, 16 pixel-format view.
enum class MetalTextureUsage : uint32_t {};
enum class MetalStorageMode : int32_t { kDefault = -1, kShared = 0, kManaged = 1, kPrivate = 2 };
enum class MetalCPUCacheMode : int32_t { kDefault = -1, kDefaultCache = 0, kWriteCombined = 1 };

// Metal's value for a supported format; other values are logged and give 0.
uint32_t GetMTLFormat(MetalPixelFormat format);
// Bytes per pixel of a supported format, else 0.
int GetMetalFormatSize(MetalPixelFormat format);
// The usage passed to Metal: accepted sets unchanged, others logged and 0.
uint32_t GetMTLTextureUsage(MetalTextureUsage usage);
// Descriptor values: storage 2 private, 1 managed, else shared; cache 1 write-combined, else default.
uint32_t GetMTLStorageMode(MetalStorageMode mode);
uint32_t GetMTLCPUCacheMode(MetalCPUCacheMode mode);
// Bytes per pixel of a CoreVideo pixel format code; 0 for two-plane and unknown formats.
int GetPixelBufferFormatSize(uint32_t pixel_format_type);
// The formats a pixel buffer's planes are viewed in: 1 or 2 planes, 0 when not supported.
int GetPixelBufferPlaneFormats(uint32_t pixel_format_type, MetalPixelFormat planes[2]);

}  // namespace lumo
