#include "offset_convert.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <opencv2/core.hpp>

#include "default_offset.h"
#include "lens_fit.h"
#include "lens_offset.h"
#include "lens_table.h"

namespace zor {
namespace {

// The version-2 default with a first-lens shape t - 0.6 t^2 that is negative
// at its 100-degree rim.
const std::string kV2NegativeRim =
    "2_1478.387_1522.368_1516.801_0.000_0.000_180.000_0.000000_0.000000_0.000000_1_-0.6_0_0_6080_3040_41_"
    "1479.385_4556.943_1513.860_-0.266_0.026_-0.357_0.000407_-0.001505_-0.020999_1.00000000_-0.14733031_"
    "0.26668262_-0.11107022_6080_3040_41_134144";

TEST(OffsetRecrop, SideBySideWindowAroundASmallerImage) {
  // 5760 x 2880 side by side, re-targeted to a 3040 window around 2880.
  const std::string in =
      "2_1400.000_1440.000_1440.000_0.000_0.000_180.000_1400.000_4320.000_1440.000_0.000_0.000_0.000_5760_2880_3113";
  std::string out;
  OffsetConvert::convertOffset(in, out, 2880, 2880, 3040, 3040, 3040, 3040, 0, 0);
  EXPECT_EQ(out,
            "2_1400.000_1520.000_1520.000_0.000_0.000_180.000_1400.000_4560.000_1520.000_0.000_0.000_0.000_6080_3040_"
            "3113");

  // Scaling: 3040 -> window 3040 -> 1504, top and bottom.
  const std::string tb =
      "2_1500.000_1520.000_1520.000_0.000_0.000_180.000_1500.000_1520.000_4560.000_0.000_0.000_0.000_3040_6080_3113";
  OffsetConvert::convertOffset(tb, out, 3040, 3040, 3040, 3040, 1504, 1504, 0, 0);
  Offset o;
  o.setOffset(out);
  std::vector<float> cx, cy, r;
  o.getCircle(cx, cy, r);
  const float k = 1504.f / 3040.f;
  EXPECT_NEAR(r[0], 1500.f * k, 1e-3);
  EXPECT_NEAR(cx[1], 1520.f * k, 1e-3);
  EXPECT_NEAR(cy[1], 1520.f * k + 1504.f, 1e-3);
  int w, h;
  o.getSize(w, h, 0);
  EXPECT_EQ(w, 1504);
  EXPECT_EQ(h, 3008);

  // Version 3 scales the focal lengths and keeps xi; shifts move the window.
  OffsetConvert::convertOffset(DefaultOffset::kV3, out, 3040, 3040, 3000, 3000, 1500, 1500, 10.f, -4.f);
  Offset v3;
  v3.setOffset(out);
  EXPECT_EQ(v3.getOffsetVersion(), 3);
  std::vector<float> fx, fy, xi;
  v3.getCircle(cx, cy, fx, fy, xi);
  EXPECT_NEAR(fx[0], 2323.371f * 0.5f, 1e-3);
  EXPECT_NEAR(cx[0], (1521.635f - (20.f - 10.f)) * 0.5f, 1e-3);
  EXPECT_NEAR(cy[0], (1517.900f - (20.f + 4.f)) * 0.5f, 1e-3);
  EXPECT_FLOAT_EQ(xi[1], 1.728586f);
}

TEST(OffsetRecrop, RefusalsCopyTheInput) {
  const std::string legacy = DefaultOffset::kLegacy;
  struct Case {
    std::string in;
    int a, b, c, d, e, f;
  };
  const Case cases[] = {
      {legacy, 3040, 3040, 3040, 3040, 1504, 1500},  // window and output of different aspect
      {legacy, 3040, 1520, 3040, 1520, 3040, 1520},  // lens image not a:b
      {legacy, 0, 0, 0, 0, 0, 0},                    // nothing to divide by
      // crops no camera writes
      {legacy, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX},
      {legacy, 3040, 3040, 3040, 3040, INT_MAX, INT_MAX},  // doubling the output side overflows
      {legacy, 1, 1, 1, 1, 1, 1},
      {legacy, 3040, 3040, 3040, 3040, 16385, 16385},
      {legacy, -3040, -3040, -3040, -3040, -1504, -1504},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    OffsetConvert::convertOffset(c.in, out, c.a, c.b, c.c, c.d, c.e, c.f, 0, 0);
    EXPECT_EQ(out, c.in);
  }
  // A string that is no offset, or whose lens image has no size, reads as a
  // model of no lenses.
  for (const char* text : {"not an offset", "1_0_0_0_0_0_0_0_0_41"}) {
    std::string out = "x";
    OffsetConvert::convertOffset(text, out, 3040, 3040, 3040, 3040, 1504, 1504, 0, 0);
    EXPECT_EQ(out, "0_0") << text;
  }
  // The same string as input and output.
  std::string same = "2_1400.000_1440.000_1440.000_0.000_0.000_180.000_1400.000_4320.000_1440.000_0.000_0.000_0.000_"
                     "5760_2880_3113";
  OffsetConvert::convertOffset(same, same, 2880, 2880, 3040, 3040, 3040, 3040, 0, 0);
  EXPECT_EQ(same.substr(same.size() - 14), "6080_3040_3113");
}

// The least-squares solution of rows * x = rhs, by an orthogonal factorisation
// of the sampled residual rather than the fit's own normal equations.
std::vector<double> SolveResidual(const std::vector<std::vector<double>>& rows, const std::vector<double>& rhs) {
  cv::Mat A(int(rows.size()), int(rows.at(0).size()), CV_64F), b(int(rhs.size()), 1, CV_64F), x;
  for (int i = 0; i < A.rows; ++i) {
    for (int j = 0; j < A.cols; ++j) A.at<double>(i, j) = rows[size_t(i)][size_t(j)];
    b.at<double>(i) = rhs[size_t(i)];
  }
  EXPECT_TRUE(cv::solve(A, b, x, cv::DECOMP_QR));
  return std::vector<double>(x.begin<double>(), x.end<double>());
}

// Each fitted parameter equals the independent solution within `relative` of it.
void ExpectSolution(const std::vector<double>& fitted, const std::vector<double>& solved, double relative) {
  ASSERT_EQ(fitted.size(), solved.size());
  for (size_t k = 0; k < fitted.size(); ++k)
    EXPECT_NEAR(fitted[k], solved[k], relative * (std::fabs(solved[k]) + 1e-6)) << "parameter " << k;
}

std::vector<double> Angles(double fov) {
  std::vector<double> a;
  for (double t = 0; t < fov / 2; t += 0.1) a.push_back(t);
  return a;
}

double UnifiedHeight(double f, double xi, const std::vector<double>& k, double degrees) {
  const double r = degrees * M_PI / 180;
  const double m = std::sin(r) / (std::cos(r) + xi);
  return f * (m + k[0] * std::pow(m, 3) + k[1] * std::pow(m, 5) + k[2] * std::pow(m, 7));
}

TEST(OffsetVersions, LegacyRadiusIsTheLeastSquaresFactor) {
  std::string legacy;
  ASSERT_EQ(OffsetConvert::convertToOffsetV1(DefaultOffset::kV3, legacy), 0);
  Offset o;
  o.setOffset(legacy);
  ASSERT_EQ(o.getOffsetVersion(), 0);
  std::vector<float> cx, cy, r;
  o.getCircle(cx, cy, r);
  EXPECT_NEAR(cx[1], 4558.442, 1e-3);
  Lens::LENSVER version;
  o.getVersion(version);
  EXPECT_EQ(version, 12);

  Offset v3;
  v3.setOffset(DefaultOffset::kV3);
  std::vector<float> fx, fy, xi;
  v3.getCircle(cx, cy, fx, fy, xi);
  std::vector<std::vector<float>> k;
  v3.getDistortion(k);
  std::vector<Lens::LENSTYPE> types;
  v3.getLensType(types);
  for (int i = 0; i < 2; ++i) {
    double q[4];
    getLensV2Poly(types[i], q);
    const double tm = getLensFov(types[i]) * M_PI / 360;
    const std::vector<double> kd = {k[i][0], k[i][1], k[i][2]};
    // Residual u(t) - R s(t) / s(tm) over the lens's half field of view.
    std::vector<std::vector<double>> rows;
    std::vector<double> rhs;
    for (double a : Angles(getLensFov(types[i]))) {
      const double t = a * M_PI / 180;
      rows.push_back({LensShape(q, t) / LensShape(q, tm)});
      rhs.push_back(UnifiedHeight(std::sqrt(fx[i] * fy[i]), xi[i], kd, a));
    }
    ExpectSolution({r[i]}, SolveResidual(rows, rhs), 1e-5);
  }
}

TEST(OffsetVersions, VersionTwoFitMinimisesItsResidual) {
  std::string v2;
  ASSERT_EQ(OffsetConvert::convertToOffsetV2(DefaultOffset::kV3, v2), 0);
  Offset o2, v3;
  o2.setOffset(v2);
  v3.setOffset(DefaultOffset::kV3);
  ASSERT_EQ(o2.getOffsetVersion(), 2);
  std::vector<float> cx, cy, r, fx, fy, xi;
  o2.getCircle(cx, cy, r);
  v3.getCircle(cx, cy, fx, fy, xi);
  std::vector<std::vector<float>> d2, k;
  o2.getDistortion(d2);
  v3.getDistortion(k);
  std::vector<cv::Vec3f> ts2, ts3;
  o2.getTs(ts2);
  v3.getTs(ts3);
  EXPECT_EQ(ts2, ts3);
  std::vector<Lens::LENSTYPE> types;
  v3.getLensType(types);
  for (int i = 0; i < 2; ++i) {
    const double tm = getLensFov(types[i]) * M_PI / 360;
    const std::vector<double> kd = {k[i][0], k[i][1], k[i][2]};
    const std::vector<double> P = {d2[i][1], d2[i][2], d2[i][3]};
    const double p0 = r[i] / (tm + P[0] * tm * tm + P[1] * tm * tm * tm + P[2] * tm * tm * tm * tm);
    // Parameters (P1, P2, P3, 1 / P0) of t + P1 t^2 + P2 t^3 + P3 t^4 - y / P0.
    std::vector<std::vector<double>> rows;
    std::vector<double> rhs;
    for (double a : Angles(getLensFov(types[i]))) {
      const double t = a * M_PI / 180;
      const double y = UnifiedHeight(std::sqrt(fx[i] * fy[i]), xi[i], kd, a);
      rows.push_back({t * t, t * t * t, t * t * t * t, -y});
      rhs.push_back(-t);
    }
    ExpectSolution({P[0], P[1], P[2], 1 / p0}, SolveResidual(rows, rhs), 1e-4);
  }
}

TEST(OffsetVersions, RoundTripsAndRefusals) {
  // Legacy to version 2 carries the table polynomial; back to legacy keeps the radii.
  std::string v2, back;
  ASSERT_EQ(OffsetConvert::convertToOffsetV2(DefaultOffset::kLegacy, v2), 0);
  Offset o2;
  o2.setOffset(v2);
  ASSERT_EQ(o2.getOffsetVersion(), 2);
  std::vector<float> d;
  o2.getDistortion(d, 1);
  ASSERT_EQ(d.size(), 4u);
  double q[4];
  std::vector<Lens::LENSTYPE> types;
  o2.getLensType(types);
  getLensV2Poly(types[1], q);
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(d[j], static_cast<float>(q[j]), 1e-8);
  std::vector<cv::Vec3f> ts;
  o2.getTs(ts);
  EXPECT_EQ(ts, std::vector<cv::Vec3f>(2, cv::Vec3f(0, 0, 0)));
  ASSERT_EQ(OffsetConvert::convertToOffsetV1(v2, back), 0);
  Offset o1;
  o1.setOffset(back);
  std::vector<float> cx, cy, r;
  o1.getCircle(cx, cy, r);
  EXPECT_NEAR(r[0], 1480, 1e-3);
  EXPECT_NEAR(r[1], 1480, 1e-3);

  struct Case {
    std::string in;
    int v1, v2;
    std::string out1, out2;
  };
  const std::string v3NoFov = "1_1.7_800_800_1500_1500_0_0_0_0_0_0_0.1_0_0_0_0_3000_3000_5_197888";
  const std::string v2NoFov = "1_1480_1500_1500_0_0_0_0_0_0_1_0.1_0_0_3000_3000_5_131072";
  const Case cases[] = {
      {DefaultOffset::kV2, 0, 0, "", DefaultOffset::kV2},
      {DefaultOffset::kLegacy, 0, 0, DefaultOffset::kLegacy, ""},
      {"2_x", 0, 0, "2_x", "0_131072"},  // no offset: a model of no lenses
      {"", 0, 0, "", "0_131072"},
      {"3_1", 0, 0, "3_1", "0_131072"},
      {v3NoFov, -1, -1, v3NoFov, v3NoFov},  // a lens type without a field of view
      {v2NoFov, -1, 0, v2NoFov, v2NoFov},
      // Its shape turns negative before the rim: the legacy radius would be too.
      {kV2NegativeRim, -1, 0, kV2NegativeRim, kV2NegativeRim},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string out;
    EXPECT_EQ(OffsetConvert::convertToOffsetV1(c.in, out), c.v1);
    if (!c.out1.empty()) EXPECT_EQ(out, c.out1);
    EXPECT_EQ(OffsetConvert::convertToOffsetV2(c.in, out), c.v2);
    if (!c.out2.empty()) EXPECT_EQ(out, c.out2);
  }
  // The output may be the input string itself.
  std::string same = DefaultOffset::kV3;
  ASSERT_EQ(OffsetConvert::convertToOffsetV1(same, same), 0);
  std::string separate;
  OffsetConvert::convertToOffsetV1(DefaultOffset::kV3, separate);
  EXPECT_EQ(same, separate);
}

TEST(OffsetVersions, LensVersionOrTypeTheTargetCannotHoldIsRefused) {
  // Three legacy lenses carry their lens version in a 16-bit final field,
  // version 2 in 8 bits; two legacy lenses pack lens version and type.
  const std::string lenses = "3_500_500_500_0_0_0_1000_1000_41_500_500_500_0_0_0_1000_1000_41_"
                             "500_500_500_0_0_0_1000_1000_41_";
  std::string v3Type297 = DefaultOffset::kV3;
  for (size_t p; (p = v3Type297.find("_41_")) != std::string::npos;) v3Type297.replace(p, 4, "_297_");
  ASSERT_EQ(Offset::isValidOffset(v3Type297), 0);
  struct Case {
    std::string in;
    std::function<int(const std::string&, std::string&)> convert;
  };
  const Case refused[] = {
      {lenses + "300", OffsetConvert::convertToOffsetV2},
      {lenses + "512", OffsetConvert::convertToOffsetV2},
      {v3Type297, OffsetConvert::convertToOffsetV1},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.in);
    std::string out;
    EXPECT_EQ(c.convert(c.in, out), -1);
    EXPECT_EQ(out, c.in);
  }
  std::string out;
  ASSERT_EQ(OffsetConvert::convertToOffsetV2(lenses + "255", out), 0);
  Offset v2;
  v2.setOffset(out);
  Lens::LENSVER version;
  v2.getVersion(version);
  EXPECT_EQ(v2.getOffsetVersion(), 2);
  EXPECT_EQ(version, 255);
}

TEST(LensFits, SampleAnglesAccumulate) {
  EXPECT_EQ(SampleAnglesDegrees(190).size(), 951u);
  EXPECT_EQ(SampleAnglesDegrees(0).size(), 0u);
  EXPECT_EQ(SampleAnglesDegreesFloat(0).size(), 0u);
}

TEST(LensFits, DistortionFitMinimisesTheScaledResidual) {
  for (int type : {41, 17, 63}) {
    SCOPED_TRACE(type);
    const float xi = 1.7f;
    std::vector<float> k;
    OffsetConvert::getV3DistortFromLens(type, xi, k);
    std::vector<double> c;
    getLensDistortPoly(c, type);
    auto h = [&](double a) { return c[0] + c[1] * a + c[2] * a * a + c[3] * a * a * a + c[4] * a * a * a * a; };
    // Residual u(t) - h w, w = 1 / s, with u = m + k1 m^3 + k2 m^5 + k3 m^7.
    std::vector<std::vector<double>> rows;
    std::vector<double> rhs;
    for (double a : Angles(getLensFov(type))) {
      const double r = a * M_PI / 180;
      const double m = std::sin(r) / (std::cos(r) + xi);
      rows.push_back({std::pow(m, 3), std::pow(m, 5), std::pow(m, 7), -h(a)});
      rhs.push_back(-m);
    }
    const std::vector<double> solved = SolveResidual(rows, rhs);
    ExpectSolution({k[0], k[1], k[2]}, {solved[0], solved[1], solved[2]}, 1e-4);
  }
}

// Heights of the unified model f (m + k1 m^3 + k2 m^5 + k3 m^7) at t degrees.
double Unified(double f, double xi, const std::vector<float>& k, double t) {
  const double r = t * M_PI / 180;
  const double m = std::sin(r) / (std::cos(r) + xi);
  return f * (m + k[0] * std::pow(m, 3) + k[1] * std::pow(m, 5) + k[2] * std::pow(m, 7));
}

TEST(LensFits, UnifiedModelFollowsTheLensPolynomial) {
  for (int type : {41, 17, 63}) {
    SCOPED_TRACE(type);
    const float xi = 1.7f;
    std::vector<float> k = {9, 9};
    OffsetConvert::getV3DistortFromLens(type, xi, k);
    ASSERT_EQ(k.size(), 5u);
    EXPECT_EQ(k[3], 0.f);
    EXPECT_EQ(k[4], 0.f);
    std::vector<float> k2;
    const double a1 = OffsetConvert::getV3DistortAndFocalFromLens(type, xi, k2);
    ASSERT_EQ(k2.size(), 5u);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(k2[j], k[j], 1e-2 * (1 + std::fabs(k[j])));

    // The fitted model reproduces the polynomial's heights.
    std::vector<double> c;
    getLensDistortPoly(c, type);
    const double half = getLensFov(type) / 2;
    for (double t = 0; t < half; t += half / 7) {
      const double h = c[0] + c[1] * t + c[2] * t * t + c[3] * t * t * t + c[4] * t * t * t * t;
      EXPECT_NEAR(Unified(a1, xi, k2, t), h, 2e-3 * std::fabs(c[1]) * half) << t;
    }

    // Scale and focal invert each other on a lens that is exactly the model.
    const double scale = 1234.5;
    const double focal = OffsetConvert::getV3FocusFromLens(type, xi, scale, k2);
    EXPECT_NEAR(focal, a1 * scale, 1e-3 * a1 * scale);
    EXPECT_NEAR(OffsetConvert::getPhysical2PixelScale(type, xi, focal, k2), scale, 1e-3 * scale);
  }
}

TEST(LensFits, NoFieldOfViewGivesDefinedZeros) {
  std::vector<float> k = {1, 2, 3};
  OffsetConvert::getV3DistortFromLens(5, 1.7f, k);
  EXPECT_EQ(k, std::vector<float>(5, 0.f));
  k = {1};
  EXPECT_EQ(OffsetConvert::getV3DistortAndFocalFromLens(0, 1.7f, k), 0.0);
  EXPECT_EQ(k, std::vector<float>(5, 0.f));
  EXPECT_EQ(OffsetConvert::getPhysical2PixelScale(104, 1.7, 1000, {}), 0.0);
  EXPECT_EQ(OffsetConvert::getV3FocusFromLens(5, 1.7, 2.0, {0.1f}), 0.0);
  // A short distortion list reads its missing coefficients as 0.
  EXPECT_EQ(OffsetConvert::getV3FocusFromLens(41, 1.7, 2.0, {}),
            OffsetConvert::getV3FocusFromLens(41, 1.7, 2.0, {0, 0, 0}));
}

}  // namespace
}  // namespace zor
