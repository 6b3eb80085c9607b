// Packs float values into one vertex component of a given format.
#pragma once

#include <cstdint>

#include "Gfx/GfxTypes.h"

namespace Torvik {

class VertexWriter {
 public:
  // Float2, Short2, Short2N.
  static uint8_t* Write(uint8_t* dst, VertexFormat::Code fmt, float x, float y);
  // Float3; any other format as the four-value form with w = 0.
  static uint8_t* Write(uint8_t* dst, VertexFormat::Code fmt, float x, float y, float z);
  // Float4, Byte4, Byte4N, UByte4, UByte4N, Short4, Short4N, UInt10_2N.
  // A format the overload does not handle writes nothing and returns null.
  static uint8_t* Write(uint8_t* dst, VertexFormat::Code fmt, float x, float y, float z, float w);
};

}  // namespace Torvik
