// How an exchange buffer pads its content, and the texture crop that undoes it.
#pragma once

#include <cstdint>

#include <glm/mat4x4.hpp>

namespace kovrender {

enum class PaddingType : int32_t {
  NONE = 0,    // no padding
  REPEAT = 1,  // content centred horizontally, its edge columns repeated beside it
  MIRROR = 2,  // content at the origin corner, mirrored into the padding
};

// Maps the content's (dstWidth x dstHeight) texture coordinates into the
// padded (srcWidth x srcHeight) texture; the identity when it cannot.
glm::mat4 ResolvePaddedTexCropMat(int srcWidth, int srcHeight, int dstWidth, int dstHeight, PaddingType type);

}  // namespace kovrender
