// Fits of the unified projection model to the lens tables.
#include <cmath>
#include <vector>

#include <Eigen/Core>

#include "lens_fit.h"
#include "lens_table.h"
#include "offset_convert.h"

namespace zor {
namespace {

// Takes the angle in degrees, unlike UnifiedM, and reads five entries of c.
double Height(const std::vector<double>& c, double degrees) {
  const double t = degrees;
  return c[0] + c[1] * t + c[2] * t * t + c[3] * t * t * t + c[4] * t * t * t * t;
}

// A list shorter than three terms is valid: the missing ones count as 0.
double Coeff(const std::vector<float>& d, size_t k) { return k < d.size() ? d[k] : 0.0; }

// m + k0 m^3 + k1 m^5 + k2 m^7 with m = sin t / (cos t + xi).
double UnifiedShape(double degrees, double xi, const std::vector<float>& d) {
  const double m = UnifiedM(degrees * M_PI / 180.0, xi);
  const double m2 = m * m;
  // Nested to avoid powers: m = 0.5 with k0 = 0.1 alone gives 0.5 * (1 + 0.25 * 0.1) = 0.5125.
  return m * (1 + m2 * (Coeff(d, 0) + m2 * (Coeff(d, 1) + m2 * Coeff(d, 2))));
}

}  // namespace

// The residual u(t) - h / s is linear in (k0, k1, k2, 1/s), so its
// least-squares optimum is one QR solve.
void OffsetConvert::getV3DistortFromLens(int lensType, float xi, std::vector<float>& coeffs) {
  const std::vector<double> angles = SampleAnglesDegrees(getLensFov(lensType));
  // Five entries go out on every path, as the version-3 text needs; the fit sets the first three,
  // and they stay 0 when it fails.
  coeffs.assign(5, 0.f);
  // Four unknowns need at least four samples.
  if (angles.size() < 4) return;
  std::vector<double> c;
  getLensDistortPoly(c, lensType);
  Eigen::MatrixXd A(angles.size(), 4);
  Eigen::VectorXd b(angles.size());
  for (size_t i = 0; i < angles.size(); ++i) {
    const double m = UnifiedM(angles[i] * M_PI / 180.0, xi);
    A(i, 0) = std::pow(m, 3);
    A(i, 1) = std::pow(m, 5);
    A(i, 2) = std::pow(m, 7);
    // The row states k0 m^3 + k1 m^5 + k2 m^7 - h / s = -m.
    A(i, 3) = -Height(c, angles[i]);
    b(i) = -m;
  }
  const Eigen::VectorXd x = SolveLeastSquares(A, b);
  if (!x.allFinite()) return;
  for (int k = 0; k < 3; ++k) coeffs[k] = static_cast<float>(x(k));
}

double OffsetConvert::getV3DistortAndFocalFromLens(int lensType, float xi, std::vector<float>& coeffs) {
  // Rounded count: 200 degrees give 1000 samples, 0 to 99.9, each computed as 0.1 * i with no
  // running sum.
  const int n = static_cast<int>(getLensFov(lensType) * 0.5 / 0.1 + 0.5);
  std::vector<double> c;
  getLensDistortPoly(c, lensType);
  Eigen::Matrix4d A = Eigen::Matrix4d::Zero();
  Eigen::Vector4d v = Eigen::Vector4d::Zero();
  for (int i = 0; i < n; ++i) {
    const double theta = 0.1 * i;
    const double m = UnifiedM(theta * M_PI / 180.0, xi);
    const Eigen::Vector4d b(m, std::pow(m, 3), std::pow(m, 5), std::pow(m, 7));
    // Sums the normal equations of h = f (m + k0 m^3 + k1 m^5 + k2 m^7), which is linear in f, f
    // k0, f k1 and f k2.
    A += b * b.transpose();
    v += Height(c, theta) * b;
  }
  const Eigen::Vector4d g = SolveSymmetric(A, v);
  coeffs.resize(5);
  // g(0) divides the others below: 500 and 50 give k0 = 0.1. When it is 0, or the solution is not
  // finite, the result is all zeros.
  if (!(g(0) != 0) || !g.allFinite()) {
    for (float& k : coeffs) k = 0.f;
    return 0;
  }
  coeffs[0] = static_cast<float>(g(1) / g(0));
  coeffs[1] = static_cast<float>(g(2) / g(0));
  coeffs[2] = static_cast<float>(g(3) / g(0));
  coeffs[3] = coeffs[4] = 0.f;
  return g(0);
}

// Least-squares factor a in a h = focal u: the sum of h focal u over the sum of h^2, or 0 when
// that sum is 0.
double OffsetConvert::getPhysical2PixelScale(int lensType, double xi, double focal, std::vector<float> distortion) {
  std::vector<double> c;
  getLensDistortPoly(c, lensType);
  double hu = 0, hh = 0;
  for (double t : SampleAnglesDegrees(getLensFov(lensType))) {
    const double h = Height(c, t);
    hu += h * focal * UnifiedShape(t, xi, distortion);
    hh += h * h;
  }
  return hh == 0 ? 0 : hu / hh;
}

double OffsetConvert::getV3FocusFromLens(int lensType, double xi, double scale, std::vector<float> distortion) {
  std::vector<double> c;
  getLensDistortPoly(c, lensType);
  double uh = 0, uu = 0;
  for (double t : SampleAnglesDegrees(getLensFov(lensType))) {
    const double u = UnifiedShape(t, xi, distortion);
    uh += u * Height(c, t) * scale;
    uu += u * u;
  }
  // Fits f u = scale h, the other way round, so here the sum of u^2 divides.
  return uu == 0 ? 0 : uh / uu;
}

}  // namespace zor
