/*
 * Rewrites a lens offset string for another crop and scale, or for the legacy or version 2 layout.
 * Each conversion parses the text into an Offset, works on vectors with one entry per lens, and
 * writes the text back through an Offset. out first receives a copy of the input and is replaced
 * only once the new text has been written, so an early return leaves that copy in place. Where
 * lens models differ, the layout conversions sample image heights over the lens's field of view
 * and fit the target model to them by least squares.
 */
#include "offset_convert.h"

#include <cmath>
#include <cstdint>
#include <functional>

#include <Eigen/Core>

#include "lens_fit.h"
#include "lens_limits.h"
#include "lens_offset.h"
#include "lens_table.h"

namespace zor {

void OffsetConvert::convertOffset(const std::string& in, std::string& out, int a, int b, int c, int d, int e,
                                  int f, float g, float h) {
  const std::string input = in;
  out = input;
  // One factor, e / c, scales both axes, so the window and the output need the same aspect ratio.
  // Cross-multiplying in 64 bits keeps the test exact and free of overflow.
  if (static_cast<int64_t>(e) * d != static_cast<int64_t>(f) * c) return;
  // A crop no camera writes is no crop: the offset stays as it is.
  for (int side : {a, b, c, d, e, f}) {
    if (!lens_limits::ImageSide(side)) return;
  }
  if (!lens_limits::Finite(g) || !lens_limits::Finite(h)) return;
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
    // The position of lens 1 tells the arrangement. In a 3840 x 1920 frame m is 1920 and a centre
    // x near 2880 means side by side; in 1920 x 3840 a centre x near 960 means stacked. Sizes and
    // the second centre are then made relative to one lens's own image.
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
    // Each lens image must have the aspect ratio of a x b, since g1 is taken from the widths
    // alone. Refusing sizes of 0 or less also keeps that division defined.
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
    // The margin is in pixels of the a x b image, so it comes off after g1 and before g2. With a =
    // 4000, c = 3000, e = 1500 and g = 0, a centre at 2000 moves to 1500 and scales to 750, the
    // middle of the output. Radii and focal lengths are only scaled.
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
      // widths[0] is still the width of a single lens here; the centre has to move before the
      // width is doubled back to the frame.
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

namespace {

bool HasFieldOfView(const std::vector<Lens::LENSTYPE>& types, int n) {
  for (int i = 0; i < n; ++i) {
    // Written as a negated comparison so that NaN is refused along with zero and negative angles.
    if (!(getLensFov(types[i]) > 0)) return false;
  }
  return true;
}

}  // namespace

int OffsetConvert::convertToOffsetV1(const std::string& in, std::string& out) {
  const std::string input = in;
  Offset model;
  model.setOffset(input);
  const int version = model.getOffsetVersion();
  out = input;
  if (version == 0) return 0;
  if (version != 2 && version != 3) return -1;

  int n = 0;
  model.getCircleNum(n);
  std::vector<Lens::LENSTYPE> types;
  std::vector<int> widths, heights;
  std::vector<float> roll, pitch, yaw;
  Lens::LENSVER lensVersion;
  model.getLensType(types);
  model.getSize(widths, heights);
  model.getEuler(roll, pitch, yaw);
  model.getVersion(lensVersion);
  std::vector<float> cx, cy, r, fx, fy, xi;
  model.getCircle(cx, cy, r);
  if (version == 3) model.getCircle(cx, cy, fx, fy, xi);
  std::vector<std::vector<float>> distortion;
  model.getDistortion(distortion);
  if (!HasFieldOfView(types, n)) return -1;

  std::vector<float> radius(n);
  for (int i = 0; i < n; ++i) {
    const double fov = getLensFov(types[i]);
    // Half the field of view in radians: 180 degrees gives pi / 2.
    const double thetaMax = fov * M_PI / 360.0;
    double q[4];
    getLensV2Poly(types[i], q);
    const std::vector<float>& d = distortion[i];
    // Coefficients absent from a short list read as 0.
    auto k = [&](size_t j) { return j < d.size() ? static_cast<double>(d[j]) : 0.0; };
    double f = 0;
    if (version == 2) {
      const double t = thetaMax;
      // The stored radius is the image height at the edge of the field, so dividing it by the
      // polynomial there gives the pixel scale. k(0) takes no part in version 2.
      f = r[i] / (t + k(1) * t * t + k(2) * t * t * t + k(3) * t * t * t * t);
    }
    const float focal3 = version == 3 ? sqrtf(fx[i] * fy[i]) : 0.f;
    double ls = 0, ll = 0;
    for (float angle : SampleAnglesDegreesFloat(fov)) {
      const double t = angle * M_PI / 180.0;
      double s;
      if (version == 2) {
        s = f * (t + k(1) * t * t + k(2) * t * t * t + k(3) * t * t * t * t);
      } else {
        const double m = UnifiedM(t, xi[i]), m2 = m * m;
        s = focal3 * m * (1 + m2 * (k(0) + m2 * (k(1) + m2 * k(2))));
      }
      const double L = LensShape(q, t);
      // The scale c that minimises the sum of (s - c * L)^2 is sum(L * s) / sum(L * L). Multiplied
      // by the lens shape at the edge of the field, it becomes the legacy radius.
      ls += L * s;
      ll += L * L;
    }
    radius[i] = static_cast<float>(ls / ll * LensShape(q, thetaMax));
  }

  Offset legacy;
  legacy.setOffsetVersion(0);
  legacy.setCircleNum(n);
  legacy.setCircle(cx, cy, radius);
  legacy.setEuler(roll, pitch, yaw);
  legacy.setLensType(types);
  legacy.setVersion(lensVersion);
  legacy.setSize(widths, heights);
  std::string written;
  // The new text is checked before out changes, so a rejected result still leaves the input in
  // out.
  if (!legacy.getOffset(written) || Offset::isValidOffset(written) != 0) return -1;
  out = written;
  return 0;
}

// The residual t + P1 t^2 + P2 t^3 + P3 t^4 - y / P0 is linear in
// (P1, P2, P3, 1 / P0): one QR solve gives its least-squares optimum.
int OffsetConvert::convertToOffsetV2(const std::string& in, std::string& out) {
  const std::string input = in;
  Offset model;
  model.setOffset(input);
  const int version = model.getOffsetVersion();
  out = input;
  if (version == 2) return 0;
  if (version != 0 && version != 3) return -1;

  int n = 0;
  model.getCircleNum(n);
  std::vector<std::vector<float>> distortion;
  std::vector<float> cx, cy, r, roll, pitch, yaw, focal;
  std::vector<cv::Vec3f> ts;
  Lens::LENSVER lensVersion;
  std::vector<Lens::LENSTYPE> types;
  std::vector<int> widths, heights;
  model.getDistortion(distortion);
  model.getCircle(cx, cy, r);
  model.getEuler(roll, pitch, yaw);
  model.getTs(ts);
  model.getVersion(lensVersion);
  model.getLensType(types);
  model.getSize(widths, heights);
  model.getFocalLength(focal);

  Offset v2;
  v2.setOffsetVersion(2);
  v2.setCircleNum(n);
  v2.setEuler(roll, pitch, yaw);
  // Gives each lens a zero translation when the source holds none.
  if (ts.empty() && n > 0) ts.assign(n, cv::Vec3f(0, 0, 0));
  v2.setTs(ts);
  v2.setLensType(types);
  v2.setVersion(lensVersion);
  v2.setSize(widths, heights);

  if (version == 0) {
    v2.setCircle(cx, cy, r);
    v2.setDistortion(distortion);
  } else {
    if (!HasFieldOfView(types, n)) return -1;
    std::vector<float> fx, fy, xi;
    model.getCircle(cx, cy, fx, fy, xi);
    // Half the larger of half the first width and the first height: 3840 x 1920 gives 960. It only
    // feeds the starting scale P[0], which counts when no fit is taken.
    const float r0 = 0.5f * static_cast<float>(std::max(widths[0] / 2, heights[0]));
    std::vector<std::vector<float>> fitted(n);
    std::vector<float> radius(n);
    for (int i = 0; i < n; ++i) {
      const double fov = getLensFov(types[i]);
      double q[4];
      getLensV2Poly(types[i], q);
      const std::vector<float>& k = distortion[i];
      auto kk = [&](size_t j) { return j < k.size() ? static_cast<double>(k[j]) : 0.0; };
      const std::vector<double> angles = SampleAnglesDegrees(fov);
      // Start of the iterative form; kept where the samples carry no fit.
      double P[4] = {static_cast<float>(r0 / static_cast<float>(LensShape(q, fov * M_PI / 360.0))), q[1], q[2], q[3]};
      // Four unknowns need at least four samples.
      if (angles.size() >= 4) {
        Eigen::MatrixXd A(angles.size(), 4);
        Eigen::VectorXd b(angles.size());
        for (size_t j = 0; j < angles.size(); ++j) {
          const double t = angles[j] * M_PI / 180.0;
          const double m = UnifiedM(t, xi[i]), m2 = m * m;
          const double y = focal[i] * m * (1 + m2 * (kk(0) + m2 * (kk(1) + m2 * kk(2))));
          A(j, 0) = t * t;
          A(j, 1) = t * t * t;
          A(j, 2) = t * t * t * t;
          A(j, 3) = -y;
          b(j) = -t;
        }
        const Eigen::VectorXd x = SolveLeastSquares(A, b);
        // x(3) is 1 / P0, so a zero there has no finite scale. In that case, or when the solve is
        // not finite, all four starting values stay together.
        if (x.allFinite() && x(3) != 0) {
          P[0] = 1.0 / x(3);
          P[1] = x(0);
          P[2] = x(1);
          P[3] = x(2);
        }
      }
      // The leading 1 stands for the linear term, so P1 to P3 sit at indices 1 to 3, where
      // convertToOffsetV1 reads them.
      fitted[i] = {1.f, static_cast<float>(P[1]), static_cast<float>(P[2]), static_cast<float>(P[3])};
      const float tm = static_cast<float>(fov * M_PI / 360.0);
      // The radius is the fitted height at half the field of view. convertToOffsetV1 inverts this
      // relation when it divides the radius by the same polynomial.
      radius[i] = static_cast<float>((tm + P[1] * tm * tm + P[2] * tm * tm * tm + P[3] * tm * tm * tm * tm) *
                                     static_cast<float>(P[0]));
    }
    v2.setCircle(cx, cy, radius);
    v2.setDistortion(fitted);
  }
  // A string that is no offset parses as a model of no lenses and is written as one.
  std::string written;
  if (!v2.getOffset(written) || (n > 0 && Offset::isValidOffset(written) != 0)) return -1;
  out = written;
  return 0;
}

}  // namespace zor
