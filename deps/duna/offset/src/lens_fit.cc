/*
 * Supplies the arithmetic that the lens fits share: the polynomial in radians, the focal length,
 * the unified projection, sample angles and two linear solvers. The focal length comes from the
 * radian polynomial, taken at half the field of view. No function keeps state.
 */
#include "lens_fit.h"

#include <cmath>
#include <limits>
#include <vector>

#include <Eigen/Cholesky>
#include <Eigen/QR>

#include "lens_table.h"

namespace zor {

// Putting K t for the degrees and dividing by c1 K makes the linear term 1, so c[1] must not be 0.
void getLensV2Poly(int lensType, double q[4]) {
  constexpr double K = 57.29577951308232;
  std::vector<double> c;
  getLensDistortPoly(c, lensType);
  q[0] = 1.0;
  q[1] = c[2] * K / c[1];
  q[2] = c[3] * K * K / c[1];
  q[3] = c[4] * K * K * K / c[1];
}

double LensShape(const double q[4], double t) { return t + q[1] * t * t + q[2] * t * t * t + q[3] * t * t * t * t; }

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
  // Tested after narrowing, so a double too small for a float counts as 0 too.
  if (df == 0.f) return std::numeric_limits<float>::infinity();
  return radius / df;
}

double UnifiedM(double radians, double xi) {
  const double denom = std::cos(radians) + xi;
  return denom == 0 ? 0 : std::sin(radians) / denom;
}

std::vector<double> SampleAnglesDegrees(double fovDegrees) {
  std::vector<double> angles;
  const double half = fovDegrees / 2;
  // A field of 1 degree gives five samples, 0 to 0.4; a field of 0 gives none.
  for (double a = 0; a < half; a += 0.1) angles.push_back(a);
  return angles;
}

std::vector<float> SampleAnglesDegreesFloat(double fovDegrees) {
  std::vector<float> angles;
  const double half = fovDegrees / 2;
  for (float a = 0; a < half; a = static_cast<float>(a + 0.1)) angles.push_back(a);
  return angles;
}

Eigen::VectorXd SolveLeastSquares(const Eigen::MatrixXd& A, const Eigen::VectorXd& b) {
  return A.colPivHouseholderQr().solve(b);
}

Eigen::Vector4d SolveSymmetric(const Eigen::Matrix4d& A, const Eigen::Vector4d& b) { return A.ldlt().solve(b); }

}  // namespace zor
