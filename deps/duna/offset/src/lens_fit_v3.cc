// Fits of the unified projection model to the lens tables.
#include <cmath>
#include <vector>

#include <Eigen/Dense>

#include "lens_table.h"
#include "offset_convert.h"

namespace zor {
namespace {

constexpr double kStepDegrees = 0.1;

double Height(const std::vector<double>& c, double t) {
  return c[0] + c[1] * t + c[2] * t * t + c[3] * t * t * t + c[4] * t * t * t * t;
}

// sin t / (cos t + xi), t in degrees.
double UnifiedM(double degrees, double xi) {
  const double t = degrees * M_PI / 180.0;
  const double denom = std::cos(t) + xi;
  return denom == 0 ? 0 : std::sin(t) / denom;
}

// Field angles 0, 0.1, ... below half the field of view.
std::vector<double> AnglesBelowHalfFov(int lensType) {
  std::vector<double> angles;
  const double half = getLensFov(lensType) / 2;
  for (int k = 0;; ++k) {
    const double t = k * kStepDegrees;
    if (!(t < half)) break;
    angles.push_back(t);
  }
  return angles;
}

double Projected(double m, const std::vector<float>& d) {
  const double k1 = d.size() > 0 ? d[0] : 0, k2 = d.size() > 1 ? d[1] : 0, k3 = d.size() > 2 ? d[2] : 0;
  const double m2 = m * m;
  return m + k1 * m * m2 + k2 * m * m2 * m2 + k3 * m * m2 * m2 * m2;
}

// Least squares h ~ a1 m + a3 m^3 + a5 m^5 + a7 m^7 over the given angles.
// Returns false when there are too few samples or a1 vanishes.
bool FitOddSeries(int lensType, double xi, const std::vector<double>& angles, double a[4]) {
  if (angles.size() < 4) return false;
  std::vector<double> c;
  getLensDistortPoly(c, lensType);
  Eigen::MatrixXd A(angles.size(), 4);
  Eigen::VectorXd h(angles.size());
  for (size_t i = 0; i < angles.size(); ++i) {
    const double m = UnifiedM(angles[i], xi);
    const double m2 = m * m;
    A(i, 0) = m;
    A(i, 1) = m * m2;
    A(i, 2) = m * m2 * m2;
    A(i, 3) = m * m2 * m2 * m2;
    h(i) = Height(c, angles[i]);
  }
  const Eigen::VectorXd x = A.colPivHouseholderQr().solve(h);
  for (int k = 0; k < 4; ++k) a[k] = x(k);
  return std::isfinite(a[0]) && a[0] != 0 && std::isfinite(a[1]) && std::isfinite(a[2]) && std::isfinite(a[3]);
}

}  // namespace

// The model f (m + k1 m^3 + k2 m^5 + k3 m^7) is linear in (f, f k1, f k2,
// f k3), so its least-squares optimum is found directly.
void OffsetConvert::getV3DistortFromLens(int lensType, float xi, std::vector<float>& coeffs) {
  double a[4];
  coeffs.assign(5, 0.f);
  if (!FitOddSeries(lensType, xi, AnglesBelowHalfFov(lensType), a)) return;
  for (int k = 0; k < 3; ++k) coeffs[k] = static_cast<float>(a[k + 1] / a[0]);
}

double OffsetConvert::getV3DistortAndFocalFromLens(int lensType, float xi, std::vector<float>& coeffs) {
  const long count = std::lround(getLensFov(lensType) / 2 / kStepDegrees);
  std::vector<double> angles;
  for (long k = 0; k < count; ++k) angles.push_back(k * kStepDegrees);
  double a[4];
  coeffs.assign(5, 0.f);
  if (!FitOddSeries(lensType, xi, angles, a)) return 0;
  for (int k = 0; k < 3; ++k) coeffs[k] = static_cast<float>(a[k + 1] / a[0]);
  return a[0];
}

double OffsetConvert::getPhysical2PixelScale(int lensType, double xi, double focal, std::vector<float> distortion) {
  std::vector<double> c;
  getLensDistortPoly(c, lensType);
  double hr = 0, hh = 0;
  for (double t : AnglesBelowHalfFov(lensType)) {
    const double h = Height(c, t);
    hr += h * focal * Projected(UnifiedM(t, xi), distortion);
    hh += h * h;
  }
  return hh == 0 ? 0 : hr / hh;
}

double OffsetConvert::getV3FocusFromLens(int lensType, double xi, double scale, std::vector<float> distortion) {
  std::vector<double> c;
  getLensDistortPoly(c, lensType);
  double uh = 0, uu = 0;
  for (double t : AnglesBelowHalfFov(lensType)) {
    const double u = Projected(UnifiedM(t, xi), distortion);
    uh += u * Height(c, t) * scale;
    uu += u * u;
  }
  return uu == 0 ? 0 : uh / uu;
}

}  // namespace zor
