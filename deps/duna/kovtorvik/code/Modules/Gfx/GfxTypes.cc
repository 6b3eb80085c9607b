/*
 * Answers sizes, names and channel depths for the enumeration codes. ByteSize and ToString treat a
 * code they cannot answer as a programming error and end the process through one shared helper,
 * while NumBits returns 0. RowPitch counts blocks for compressed formats and leaves the others to
 * PixelFormat::ByteSize, so it ends the process for the same uncompressed codes.
 */
#include "Gfx/GfxTypes.h"

#include <cstdlib>

#include "Core/Log.h"

namespace Torvik {
namespace {

// Being noreturn, it lets the callers' default branches end without a return value.
[[noreturn]] void fail(const char* text) {
  Log::Error("%s", text);
  std::abort();
}

}  // namespace

int32_t IndexType::ByteSize(IndexType::Code c) {
  switch (c) {
    // A legal code worth 0 bytes, unlike the count and the invalid code, which abort.
    case None:
      return 0;
    case Index16:
      return 2;
    case Index32:
      return 4;
    default:
      fail("IndexType::ByteSize() called with invalid type!\n");
  }
}

const char* VertexAttr::ToString(Code c) {
  // Indexed by the code, so the order must follow the enum: Instance0 is 12 and finds "instance0".
  static const char* const names[NumVertexAttrs] = {
      "position", "normal",  "texcoord0", "texcoord1", "texcoord2", "texcoord3", "tangent",   "binormal",
      "weights",  "indices", "color0",    "color1",    "instance0", "instance1", "instance2", "instance3"};
  // Must come before the lookup, since InvalidVertexAttr (17) lies beyond the 16 names.
  if (c < 0 || c >= NumVertexAttrs) fail("VertexAttr::ToString(): invalid value!\n");
  return names[c];
}

int32_t VertexFormat::ByteSize(Code c) {
  switch (c) {
    case Float:
    case Byte4:
    case Byte4N:
    case UByte4:
    case UByte4N:
    case Short2:
    case Short2N:
    case UInt10_2N:
      return 4;
    case Float2:
    case Short4:
    case Short4N:
      return 8;
    case Float3:
      return 12;
    case Float4:
      return 16;
    default:
      fail("VertexFormat::ByteSize() called with invalid format!\n");
  }
}

int32_t PixelFormat::ByteSize(Code c) {
  switch (c) {
    case RGBA32F:
    case BGRA32F:
      return 16;
    case RGBA16:
    case RGBA16F:
    case RG32F:
    case BGRA16:
    case BGRA16F:
      return 8;
    case RGB16:
      return 6;
    case RGBA8:
    case R10G10B10A2:
    case R32F:
    case DEPTHSTENCIL:
    case BGRA8:
    case B10G10R10A2:
      return 4;
    case RGB8:
      return 3;
    case RGBA4:
    case R5G6B5:
    case R5G5B5A1:
    case R16F:
    case RG8:
    case R16:
    // Two bytes agree with the 16 depth bits that NumBits reports.
    case DEPTH:
    case BGRA4:
    case B5G5R5A1:
      return 2;
    case R8:
      return 1;
    default:
      fail("PixelFormat::ByteSize(): cannot get byte size for compressed format!\n");
  }
}

int32_t PixelFormat::RowPitch(Code c, int32_t width) {
  switch (c) {
    case DXT1:
    case ETC2_RGB8:
    case ETC2_SRGB8: {
      // Eight bytes for each block four pixels wide, rounded up: width 10 gives (10 + 3) / 4 = 3
      // blocks, so 24 bytes. The minimum below makes width 0 count as one block.
      int32_t pitch = ((width + 3) / 4) * 8;
      return pitch < 8 ? 8 : pitch;
    }
    case DXT3:
    case DXT5: {
      // The same rounding with 16-byte blocks, so width 10 gives 48 bytes.
      int32_t pitch = ((width + 3) / 4) * 16;
      return pitch < 16 ? 16 : pitch;
    }
    case PVRTC2_RGB:
    case PVRTC4_RGB:
    case PVRTC2_RGBA:
    case PVRTC4_RGBA: {
      int32_t blocks = width / 4;
      return (blocks < 2 ? 2 : blocks) * 8;
    }
    default:
      // Rows are packed without alignment: RGB8 at width 5 gives 15 bytes.
      return ByteSize(c) * width;
  }
}

int8_t PixelFormat::NumBits(Code c, PixelChannel::Bits channel) {
  // One channel at a time.
  const PixelChannel::Mask m = channel;
  // m & (m - 1) drops the lowest set bit, so anything left means several channels: Red (8 & 7)
  // passes, RGB (14 & 13 = 12) returns 0. The last test rejects single bits above Stencil.
  if (m == 0 || (m & (m - 1)) != 0 || m > PixelChannel::Stencil) return 0;
  switch (c) {
    case RGBA32F:
    case BGRA32F:
      // With one bit set in m, this only asks whether it is a colour channel; Depth and Stencil
      // give 0.
      return (m & PixelChannel::RGBA) ? 32 : 0;
    case RGBA16:
    case RGBA16F:
    case BGRA16:
    case BGRA16F:
      return (m & PixelChannel::RGBA) ? 16 : 0;
    case RGBA8:
    case BGRA8:
      return (m & PixelChannel::RGBA) ? 8 : 0;
    case RGB8:
      return (m & PixelChannel::RGB) ? 8 : 0;
    case RGB16:
      return (m & PixelChannel::RGB) ? 16 : 0;
    case RGBA4:
    case BGRA4:
      return (m & PixelChannel::RGBA) ? 4 : 0;
    case R5G6B5:
      if (channel == PixelChannel::Red || channel == PixelChannel::Blue) return 5;
      if (channel == PixelChannel::Green) return 6;
      return 0;
    case R5G5B5A1:
    case B5G5R5A1:
      if (channel == PixelChannel::Alpha) return 1;
      return (m & PixelChannel::RGB) ? 5 : 0;
    case R10G10B10A2:
    case B10G10R10A2:
      if (channel == PixelChannel::Alpha) return 2;
      return (m & PixelChannel::RGB) ? 10 : 0;
    case RG32F:
      return (channel == PixelChannel::Red || channel == PixelChannel::Green) ? 32 : 0;
    case R32F:
      return channel == PixelChannel::Red ? 32 : 0;
    case R16F:
    case R16:
      return channel == PixelChannel::Red ? 16 : 0;
    case R8:
      return channel == PixelChannel::Red ? 8 : 0;
    case DEPTH:
      return channel == PixelChannel::Depth ? 16 : 0;
    case DEPTHSTENCIL:
      if (channel == PixelChannel::Depth) return 24;
      if (channel == PixelChannel::Stencil) return 8;
      return 0;
    default:
      return 0;
  }
}

}  // namespace Torvik
