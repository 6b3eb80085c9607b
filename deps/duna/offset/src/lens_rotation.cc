/*
 * Builds the 3x3 rotation about one axis from a sine and a cosine and multiplies it onto the right
 * of the caller's matrix. The two converters supply the radians that Apply expects and differ only
 * in rounding.
 */
#include "lens_rotation.h"

#include <cmath>

namespace zor {
namespace lens_rotation {

float SinglePrecisionRadians(float degrees) { return fmodf(degrees, 360.f) * 0.017453292f; }

float DoublePrecisionRadians(float degrees) {
  return static_cast<float>(static_cast<double>(fmodf(degrees, 360.f)) * M_PI / 180.0);
}

void Apply(Axis axis, float radians, float* m) {
  const float s = sinf(radians);
  const float c = cosf(radians);
  float r[9];
  switch (axis) {
    case Axis::X: {
      const float v[9] = {1, 0, 0, 0, c, -s, 0, s, c};
      for (int i = 0; i < 9; ++i) r[i] = v[i];
      break;
    }
    case Axis::Y: {
      const float v[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
      for (int i = 0; i < 9; ++i) r[i] = v[i];
      break;
    }
    case Axis::Z: {
      const float v[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
      for (int i = 0; i < 9; ++i) r[i] = v[i];
      break;
    }
  }
  // The product is built apart from m, because later sums in a row still read that row's old
  // entries.
  float out[9];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      out[3 * i + j] = m[3 * i] * r[j] + m[3 * i + 1] * r[3 + j] + m[3 * i + 2] * r[6 + j];
    }
  }
  for (int i = 0; i < 9; ++i) m[i] = out[i];
}

}  // namespace lens_rotation
}  // namespace zor
