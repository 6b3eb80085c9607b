// Root of a degree-4 polynomial inside a range, used to invert lens field-angle polynomials.
#pragma once

namespace kovrender {

// Root of c0 + c1 t + c2 t^2 + c3 t^3 + c4 t^4 in [lo, hi] (either end within 1e-4), taken from the
// closed-form roots in a fixed order by their real parts; -1 when none qualifies.
double SolveQuarticRootInRange(double c0, double c1, double c2, double c3, double c4, double lo, double hi);

}  // namespace kovrender
