// Field of view and image-height polynomial by lens type.
#pragma once

#include <vector>

#include "lens_types.h"

namespace zor {

// Full field of view in degrees; 0.0 for a code without a lens design.
// Only the low 8 bits of the lens type are used.
double getLensFov(int lensType);

// Replaces coeffs with c0..c4 of h(t) = c0 + c1 t + c2 t^2 + c3 t^3 + c4 t^4,
// t the field angle in degrees; the identity row (0, 1, 0, 0, 0) for codes
// without an entry. Allocates nothing once coeffs has room for five values.
void getLensDistortPoly(std::vector<double>& coeffs, int lensType);

}  // namespace zor
