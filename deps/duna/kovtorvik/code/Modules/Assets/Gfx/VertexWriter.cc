/*
 * Converts floats to a component's storage type and copies them to dst one after another, each
 * step returning the address just past what it wrote. Normalised formats go through norm and plain
 * integer formats through whole; both clamp before the cast, so large values saturate instead of
 * wrapping.
 */
#include "Assets/Gfx/VertexWriter.h"

#include <cmath>
#include <cstring>

namespace Torvik {
namespace {

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Copying bytes lets dst have any alignment.
template <class T>
uint8_t* put(uint8_t* dst, T v) {
  std::memcpy(dst, &v, sizeof(T));
  return dst + sizeof(T);
}

// Rounded to the nearest, halves away from zero.
template <class T>
T norm(float v, float lo, float scale) {
  // For Byte4N, 0.5 gives 63.5 and is stored as 64, while -1 gives -127, so -128 is never
  // produced.
  return static_cast<T>(std::round(clampf(v, lo, 1.0f) * scale));
}

template <class T>
T whole(float v, float lo, float hi) {
  // The fraction is cut towards zero: 3.9 becomes 3 and -3.9 becomes -3, while 300 in UByte4
  // becomes 255.
  return static_cast<T>(std::trunc(clampf(v, lo, hi)));
}

}  // namespace

uint8_t* VertexWriter::Write(uint8_t* dst, VertexFormat::Code fmt, float x, float y) {
  switch (fmt) {
    case VertexFormat::Float2:
      dst = put(dst, x);
      return put(dst, y);
    case VertexFormat::Short2:
      dst = put(dst, whole<int16_t>(x, -32768.0f, 32767.0f));
      return put(dst, whole<int16_t>(y, -32768.0f, 32767.0f));
    case VertexFormat::Short2N:
      dst = put(dst, norm<int16_t>(x, -1.0f, 32767.0f));
      return put(dst, norm<int16_t>(y, -1.0f, 32767.0f));
    default:
      return nullptr;
  }
}

uint8_t* VertexWriter::Write(uint8_t* dst, VertexFormat::Code fmt, float x, float y, float z) {
  if (fmt == VertexFormat::Float3) {
    dst = put(dst, x);
    dst = put(dst, y);
    return put(dst, z);
  }
  // These formats still write four values, so the component's fourth one is overwritten with 0.
  return Write(dst, fmt, x, y, z, 0.0f);
}

uint8_t* VertexWriter::Write(uint8_t* dst, VertexFormat::Code fmt, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  switch (fmt) {
    case VertexFormat::Float4:
      for (float f : v) dst = put(dst, f);
      return dst;
    case VertexFormat::Byte4:
      for (float f : v) dst = put(dst, whole<int8_t>(f, -128.0f, 127.0f));
      return dst;
    case VertexFormat::Byte4N:
      for (float f : v) dst = put(dst, norm<int8_t>(f, -1.0f, 127.0f));
      return dst;
    case VertexFormat::UByte4:
      for (float f : v) dst = put(dst, whole<uint8_t>(f, 0.0f, 255.0f));
      return dst;
    case VertexFormat::UByte4N:
      for (float f : v) dst = put(dst, norm<uint8_t>(f, 0.0f, 255.0f));
      return dst;
    case VertexFormat::Short4:
      for (float f : v) dst = put(dst, whole<int16_t>(f, -32768.0f, 32767.0f));
      return dst;
    case VertexFormat::Short4N:
      for (float f : v) dst = put(dst, norm<int16_t>(f, -1.0f, 32767.0f));
      return dst;
    case VertexFormat::UInt10_2N: {
      // x takes the lowest 10 bits, then y, z, and w in the top two. (1, 0, 0.5, 1) gives 1023, 0,
      // 512 and 3, packed as 0xE00003FF.
      uint32_t word = norm<uint32_t>(x, 0.0f, 1023.0f) | (norm<uint32_t>(y, 0.0f, 1023.0f) << 10) |
                      (norm<uint32_t>(z, 0.0f, 1023.0f) << 20) | (norm<uint32_t>(w, 0.0f, 3.0f) << 30);
      return put(dst, word);
    }
    default:
      return nullptr;
  }
}

}  // namespace Torvik
