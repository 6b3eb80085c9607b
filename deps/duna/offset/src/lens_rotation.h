// Right-multiplication of a row-major 3x3 float matrix by an axis rotation.
#pragma once

namespace zor {
namespace lens_rotation {

enum class Axis { X, Y, Z };

// fmodf(degrees, 360) turned into radians in single precision.
float SinglePrecisionRadians(float degrees);
// The same angle, turned into radians through double precision.
float DoublePrecisionRadians(float degrees);

// m <- m * R(axis, radians).
void Apply(Axis axis, float radians, float* m);

}  // namespace lens_rotation
}  // namespace zor
