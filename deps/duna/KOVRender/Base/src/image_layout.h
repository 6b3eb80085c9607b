// How the lens images lie in a decoded picture, with the UV transforms the
// mesh builders need (column-major, applied to (u, v, 1)).
#pragma once

#include <cstdint>

#include <glm/mat3x3.hpp>

namespace kovrender {

class ImageLayout {
 public:
  enum Value : uint8_t {
    SINGLE_IMAGE = 0,
    COMBINED_2_IMAGES = 1,
    RESPECTIVE_2_IMAGES = 2,
    HALF_U_FIRST = 3,
    HALF_U_SECOND = 4,
    HALF_V_FIRST = 5,
    HALF_V_SECOND = 6,
  };

  constexpr ImageLayout(Value value = SINGLE_IMAGE) : value_(value) {}  // NOLINT: implicit by design

  constexpr Value value() const { return value_; }
  constexpr bool operator==(Value other) const { return static_cast<uint8_t>(value_) == static_cast<uint8_t>(other); }
  constexpr bool operator!=(Value other) const { return !(*this == other); }
  constexpr bool operator==(ImageLayout other) const { return *this == other.value_; }
  constexpr bool operator!=(ImageLayout other) const { return !(*this == other.value_); }

  glm::mat3 ResolvePlaneUVTransform() const;
  glm::mat3 ResolveFisheyeUVTransform(unsigned lensIndex, bool mirror) const;

 private:
  Value value_;
};

}  // namespace kovrender
