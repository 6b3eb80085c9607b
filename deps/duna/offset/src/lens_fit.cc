#include "lens_fit.h"

#include <cmath>
#include <limits>
#include <vector>

#include "lens_table.h"

namespace zor {

void getLensV2Poly(int lensType, double q[4]) {
  constexpr double K = 180.0 / M_PI;
  std::vector<double> c;
  getLensDistortPoly(c, lensType);
  q[0] = 1.0;
  q[1] = c[2] * K / c[1];
  q[2] = c[3] * K * K / c[1];
  q[3] = c[4] * K * K * K / c[1];
}

float getFocalFromLens(int lensType, float radius) {
  double q[4];
  getLensV2Poly(lensType, q);
  const double theta = getLensFov(lensType) * M_PI / 360.0;
  double d = 0;
  double power = theta;
  for (int i = 0; i < 4; ++i, power *= theta) {
    if (q[i] != 0) d += q[i] * power;
  }
  const float df = static_cast<float>(d);
  if (df == 0.f) return std::numeric_limits<float>::infinity();
  return radius / df;
}

}  // namespace zor
