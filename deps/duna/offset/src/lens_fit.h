// Lens model quantities derived from the lens tables.
#pragma once

namespace zor {

// The version-2 form of a lens type's polynomial, as doubles:
// q = [1, c2 K / c1, c3 K^2 / c1, c4 K^3 / c1], K = 180 / pi.
void getLensV2Poly(int lensType, double q[4]);

// Focal length in pixels of a lens of that type whose image circle has the
// given radius: radius / (theta (1 + q1 theta + q2 theta^2 + q3 theta^3)),
// theta half the field of view in radians. A lens type without a field of
// view gives +infinity (no division by zero is done).
float getFocalFromLens(int lensType, float radius);

}  // namespace zor
