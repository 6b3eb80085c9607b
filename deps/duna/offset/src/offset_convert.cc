#include "offset_convert.h"

#include <cmath>
#include <cstdint>
#include <functional>

#include <Eigen/Dense>

#include "lens_fit.h"
#include "lens_offset.h"
#include "lens_table.h"

namespace zor {
namespace {

constexpr double kStepDegrees = 0.1;

// Version 2 distortion [1, a2/a1, a3/a1, a4/a1] of image heights given at
// field angles 0, 0.1, ... below half the lens type's field of view, fitted
// as a1 t + a2 t^2 + a3 t^3 + a4 t^4 (t in radians). Falls back to the lens
// type's own version-2 form when the samples cannot carry a fit.
std::vector<float> FitV2Distortion(int lensType, const std::function<double(double)>& heightAtDegrees) {
  std::vector<double> t;
  const double half = getLensFov(lensType) / 2;
  for (int k = 0; k * kStepDegrees < half; ++k) t.push_back(k * kStepDegrees);
  if (t.size() >= 4) {
    Eigen::MatrixXd A(t.size(), 4);
    Eigen::VectorXd h(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
      const double r = t[i] * M_PI / 180.0;
      A(i, 0) = r;
      A(i, 1) = r * r;
      A(i, 2) = r * r * r;
      A(i, 3) = r * r * r * r;
      h(i) = heightAtDegrees(t[i]);
    }
    const Eigen::VectorXd a = A.colPivHouseholderQr().solve(h);
    if (a.allFinite() && a(0) != 0) {
      return {1.f, static_cast<float>(a(1) / a(0)), static_cast<float>(a(2) / a(0)),
              static_cast<float>(a(3) / a(0))};
    }
  }
  double q[4];
  getLensV2Poly(lensType, q);
  return {static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2]), static_cast<float>(q[3])};
}

}  // namespace

void OffsetConvert::convertOffset(const std::string& in, std::string& out, int a, int b, int c, int d, int e,
                                  int f, float g, float h) {
  const std::string input = in;
  out = input;
  if (static_cast<int64_t>(e) * d != static_cast<int64_t>(f) * c) return;
  if (a <= 0 || b <= 0 || c <= 0 || d <= 0 || e <= 0 || f <= 0) return;
  if (Offset::isValidOffset(input) != 0) return;
  Offset model;
  model.setOffset(input);
  const int version = model.getOffsetVersion();
  if (version != 0 && version != 2 && version != 3) return;
  int n = 0;
  model.getCircleNum(n);
  std::vector<int> widths, heights;
  model.getSize(widths, heights);
  std::vector<float> cx, cy, radius, fx, fy, xi;
  model.getCircle(cx, cy, radius);
  if (version == 3) model.getCircle(cx, cy, fx, fy, xi);
  if (widths.size() < static_cast<size_t>(n) || heights.size() < static_cast<size_t>(n)) return;

  bool sideBySide = false;
  if (n == 2) {
    const int m = std::max(widths[0], heights[0]) / 2;
    sideBySide = cx[1] > m;
    if (sideBySide) {
      widths[0] /= 2;
      widths[1] /= 2;
      cx[1] -= m;
    } else {
      heights[0] /= 2;
      heights[1] /= 2;
      cy[1] -= m;
    }
  }
  for (int i = 0; i < n; ++i) {
    if (widths[i] <= 0 || heights[i] <= 0 ||
        static_cast<int64_t>(widths[i]) * b != static_cast<int64_t>(heights[i]) * a) {
      return;
    }
  }
  const float g2 = static_cast<float>(e) / static_cast<float>(c);
  for (int i = 0; i < n; ++i) {
    const float g1 = static_cast<float>(a) / static_cast<float>(widths[i]);
    cx[i] *= g1;
    cy[i] *= g1;
    if (version == 3) {
      fx[i] *= g1;
      fy[i] *= g1;
    } else {
      radius[i] *= g1;
    }
    cx[i] -= static_cast<float>(a - c) / 2.f - g;
    cy[i] -= static_cast<float>(b - d) / 2.f - h;
    cx[i] *= g2;
    cy[i] *= g2;
    if (version == 3) {
      fx[i] *= g2;
      fy[i] *= g2;
    } else {
      radius[i] *= g2;
    }
    widths[i] = e;
    heights[i] = f;
  }
  if (n == 2) {
    if (sideBySide) {
      cx[1] += widths[0];
      widths[0] *= 2;
      widths[1] *= 2;
    } else {
      cy[1] += heights[0];
      heights[0] *= 2;
      heights[1] *= 2;
    }
  }
  model.setSize(widths, heights);
  if (version == 3) {
    model.setCircle(cx, cy, fx, fy, xi);
  } else {
    model.setCircle(cx, cy, radius);
  }
  std::string written;
  if (model.getOffset(written)) out = written;
}

int OffsetConvert::convertToOffsetV1(const std::string& in, std::string& out) {
  const std::string input = in;
  out = input;
  if (Offset::isValidOffset(input) != 0) return -1;
  Offset model;
  model.setOffset(input);
  if (model.getOffsetVersion() == 0) return 0;
  // The circle is the lens's own model at half the lens type's field of
  // view: the stored radius (version 2) or the derived one (version 3).
  model.setOffsetVersion(0);
  std::string written;
  if (!model.getOffset(written)) return -1;
  out = written;
  return 0;
}

int OffsetConvert::convertToOffsetV2(const std::string& in, std::string& out) {
  const std::string input = in;
  out = input;
  if (Offset::isValidOffset(input) != 0) return -1;
  Offset model;
  model.setOffset(input);
  const int version = model.getOffsetVersion();
  if (version == 2) return 0;

  int n = 0;
  model.getCircleNum(n);
  std::vector<Lens::LENSTYPE> types;
  model.getLensType(types);
  std::vector<std::vector<float>> distortion(n);
  if (version == 3) {
    std::vector<float> cx, cy, fx, fy, xi;
    model.getCircle(cx, cy, fx, fy, xi);
    std::vector<std::vector<float>> v3;
    model.getDistortion(v3);
    for (int i = 0; i < n; ++i) {
      const double focal = std::sqrt(static_cast<double>(fx[i]) * fy[i]);
      const std::vector<float> k = v3[i];
      const double x = xi[i];
      distortion[i] = FitV2Distortion(types[i], [&](double deg) {
        const double t = deg * M_PI / 180.0;
        const double denom = x + std::cos(t);
        const double m = denom == 0 ? 0 : std::sin(t) / denom;
        const double u = m * m;
        const double k1 = k.size() > 0 ? k[0] : 0, k2 = k.size() > 1 ? k[1] : 0, k3 = k.size() > 2 ? k[2] : 0;
        return focal * m * (1 + k1 * u + k2 * u * u + k3 * u * u * u);
      });
    }
  } else {
    for (int i = 0; i < n; ++i) {
      std::vector<double> c;
      getLensDistortPoly(c, types[i]);
      distortion[i] = FitV2Distortion(types[i], [&](double t) {
        return c[0] + c[1] * t + c[2] * t * t + c[3] * t * t * t + c[4] * t * t * t * t;
      });
    }
    std::vector<cv::Vec3f> ts;
    model.getTs(ts);
    if (ts.size() != static_cast<size_t>(n)) model.setTs(std::vector<cv::Vec3f>(n, cv::Vec3f(0, 0, 0)));
  }
  model.setDistortion(distortion);
  model.setOffsetVersion(2);
  std::string written;
  if (!model.getOffset(written)) return -1;
  out = written;
  return 0;
}

}  // namespace zor
