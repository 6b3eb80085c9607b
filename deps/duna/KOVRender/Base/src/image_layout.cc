/*
 * Gives the UV matrices that pick one half of a picture for a plane, or fit a lens's coordinates
 * to its own image and mirror them.
 */
#include "image_layout.h"

namespace kovrender {

namespace {

// glm is column-major: m[column][row]; column 2 holds the translation.
glm::mat3 UAffine(float scale, float offset) {
  glm::mat3 m(1.0f);
  m[0][0] = scale;
  m[2][0] = offset;
  return m;
}

glm::mat3 VAffine(float scale, float offset) {
  glm::mat3 m(1.0f);
  m[1][1] = scale;
  m[2][1] = offset;
  return m;
}

}  // namespace

glm::mat3 ImageLayout::ResolvePlaneUVTransform() const {
  switch (value_) {
    case HALF_U_FIRST: return UAffine(0.5f, 0.0f);
    case HALF_U_SECOND: return UAffine(0.5f, 0.5f);
    case HALF_V_FIRST: return VAffine(0.5f, 0.0f);
    case HALF_V_SECOND: return VAffine(0.5f, 0.5f);
    default: return glm::mat3(1.0f);
  }
}

glm::mat3 ImageLayout::ResolveFisheyeUVTransform(unsigned lensIndex, bool mirror) const {
  glm::mat3 m(1.0f);
  if (value_ == RESPECTIVE_2_IMAGES) m = UAffine(2.0f, lensIndex == 1 ? -1.0f : 0.0f);
  if (mirror) {
    const float shift = lensIndex == 0 ? 0.5f : (lensIndex == 1 ? 1.5f : 0.0f);
    // The rightmost factor acts first: u is negated, then shifted back into the lens's own half,
    // and only then scaled by m. With separate images, lens 1's u = 0.6 becomes 0.9, then 2 * 0.9
    // - 1 = 0.8.
    m = m * UAffine(1.0f, shift) * UAffine(-1.0f, 0.0f);
  }
  return m;
}

}  // namespace kovrender
