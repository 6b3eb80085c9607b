/*
 * Translates the module's format, usage, storage and cache enums into the numbers Metal takes, and
 * CoreVideo pixel format codes into sizes and per-plane texture formats. The functions keep no
 * state. GetMetalFormatSize doubles as the list of supported formats, because GetMTLFormat accepts
 * just what has a size there.
 */
#include "metal_formats.h"

#include <Metal/Metal.h>

namespace lumo {

namespace {

// Packs four characters with the first in the highest byte, so BGRA becomes 0x42475241. The array
// of 5 leaves room for the terminator, and constexpr is what allows the result as a case label.
constexpr uint32_t FourCC(const char (&c)[5]) {
  return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
         uint32_t(uint8_t(c[3]));
}

}  // namespace

// A format added to the enum needs a case here too; without one it gets size 0 and GetMTLFormat
// refuses it. Packed formats count as whole pixels: 11 + 11 + 10 bits make 4 bytes.
int GetMetalFormatSize(MetalPixelFormat format) {
  switch (format) {
    case MetalPixelFormat::kA8Unorm: case MetalPixelFormat::kR8Unorm: case MetalPixelFormat::kR8Snorm:
    case MetalPixelFormat::kR8Uint: case MetalPixelFormat::kR8Sint:
      return 1;
    case MetalPixelFormat::kR16Unorm: case MetalPixelFormat::kR16Snorm: case MetalPixelFormat::kR16Uint:
    case MetalPixelFormat::kR16Sint: case MetalPixelFormat::kR16Float: case MetalPixelFormat::kRG8Unorm:
    case MetalPixelFormat::kRG8Snorm: case MetalPixelFormat::kRG8Uint: case MetalPixelFormat::kRG8Sint:
      return 2;
    case MetalPixelFormat::kR32Uint: case MetalPixelFormat::kR32Sint: case MetalPixelFormat::kR32Float:
    case MetalPixelFormat::kRG16Unorm: case MetalPixelFormat::kRG16Snorm: case MetalPixelFormat::kRG16Uint:
    case MetalPixelFormat::kRG16Sint: case MetalPixelFormat::kRG16Float: case MetalPixelFormat::kRGBA8Unorm:
    case MetalPixelFormat::kRGBA8Unorm_sRGB: case MetalPixelFormat::kRGBA8Snorm: case MetalPixelFormat::kRGBA8Uint:
    case MetalPixelFormat::kRGBA8Sint: case MetalPixelFormat::kBGRA8Unorm: case MetalPixelFormat::kBGRA8Unorm_sRGB:
    case MetalPixelFormat::kRGB10A2Unorm: case MetalPixelFormat::kRGB10A2Uint: case MetalPixelFormat::kRG11B10Float:
    case MetalPixelFormat::kRGB9E5Float:
      return 4;
    case MetalPixelFormat::kRG32Uint: case MetalPixelFormat::kRG32Sint: case MetalPixelFormat::kRG32Float:
    case MetalPixelFormat::kRGBA16Unorm: case MetalPixelFormat::kRGBA16Snorm: case MetalPixelFormat::kRGBA16Uint:
    case MetalPixelFormat::kRGBA16Sint: case MetalPixelFormat::kRGBA16Float:
      return 8;
    case MetalPixelFormat::kRGBA32Uint: case MetalPixelFormat::kRGBA32Sint: case MetalPixelFormat::kRGBA32Float:
      return 16;
    case MetalPixelFormat::kInvalid:
      break;
  }
  return 0;
}

uint32_t GetMTLFormat(MetalPixelFormat format) {
  if (GetMetalFormatSize(format) > 0) return static_cast<uint32_t>(format);
  NSLog("Convert MetalPixelFormat err: case %u NOT implemented", static_cast<unsigned>(format));
  return 0;
}

uint32_t GetMTLTextureUsage(MetalTextureUsage usage) {
  const uint32_t u = static_cast<uint32_t>(usage);
  // Accepts 0 to 7 and the same sets with the view bit 16 added, except 21, which is 16 + 4 + 1.
  // Values 8 to 15 and those from 24 up are logged and become 0.
  if (u <= 7 || (u >= 16 && u <= 23 && u != 21)) return u;
  NSLog("Convert MetalTextureUsage err: case %u NOT implemented", u);
  return 0;
}

uint32_t GetMTLStorageMode(MetalStorageMode mode) {
  switch (mode) {
    case MetalStorageMode::kPrivate: return 2;
    case MetalStorageMode::kManaged: return 1;
    // kDefault lands here as well and reads as shared; MetalTexture::Create avoids that by not
    // setting the mode at all for kDefault.
    default: return 0;
  }
}

uint32_t GetMTLCPUCacheMode(MetalCPUCacheMode mode) { return mode == MetalCPUCacheMode::kWriteCombined ? 1 : 0; }

// Each size is channels times bytes per channel: 2C0h holds two half floats, 2 * 2 = 4, and RGfA
// four floats, 4 * 4 = 16.
int GetPixelBufferFormatSize(uint32_t type) {
  switch (type) {
    case FourCC("L008"): return 1;
    case FourCC("L00h"): return 2;
    case FourCC("L00f"): return 4;
    case FourCC("2C08"): return 2;
    case FourCC("2C0h"): return 4;
    case FourCC("2C0f"): return 8;
    case FourCC("BGRA"): return 4;
    case FourCC("RGBA"): return 4;
    case FourCC("RGhA"): return 8;
    case FourCC("RGfA"): return 16;
    default: return 0;
  }
}

// Fills just as many entries of planes as it returns, so the caller has to preset the rest. In the
// first test, clearing bit 4 turns the final v (0x76) of 420v into f (0x66), so one comparison
// catches both codes.
int GetPixelBufferPlaneFormats(uint32_t type, MetalPixelFormat planes[2]) {
  // Both 8-bit bi-planar codes differ only in bit 4.
  if ((type & ~16u) == FourCC("420f")) {
    planes[0] = MetalPixelFormat::kR8Unorm;
    planes[1] = MetalPixelFormat::kRG8Unorm;
    return 2;
  }
  // Ten-bit samples are stored in 16-bit words, hence the 16-bit views: one channel for luma, two
  // for the interleaved chroma.
  if (type == FourCC("x420") || type == FourCC("xf20")) {
    planes[0] = MetalPixelFormat::kR16Unorm;
    planes[1] = MetalPixelFormat::kRG16Unorm;
    return 2;
  }
  switch (type) {
    case FourCC("L008"): planes[0] = MetalPixelFormat::kR8Unorm; return 1;
    case FourCC("L00h"): planes[0] = MetalPixelFormat::kR16Float; return 1;
    case FourCC("L00f"): planes[0] = MetalPixelFormat::kR32Float; return 1;
    case FourCC("2C08"): planes[0] = MetalPixelFormat::kRG8Unorm; return 1;
    case FourCC("2C0h"): planes[0] = MetalPixelFormat::kRG16Float; return 1;
    case FourCC("2C0f"): planes[0] = MetalPixelFormat::kRG32Float; return 1;
    case FourCC("BGRA"):
    case FourCC("RGBA"): planes[0] = MetalPixelFormat::kRGBA8Unorm; return 1;
    case FourCC("RGhA"): planes[0] = MetalPixelFormat::kRGBA16Float; return 1;
    case FourCC("RGfA"): planes[0] = MetalPixelFormat::kRGBA32Float; return 1;
    default: return 0;
  }
}

}  // namespace lumo
