#include "offset_convert.h"

#include <gtest/gtest.h>

#include <cmath>

#include "default_offset.h"
#include "lens_offset.h"
#include "lens_table.h"

namespace zor {
namespace {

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
      {"not an offset", 3040, 3040, 3040, 3040, 1504, 1504},
      {"1_0_0_0_0_0_0_0_0_41", 3040, 3040, 3040, 3040, 1504, 1504},  // a lens image of no size
  };
  for (const auto& c : cases) {
    std::string out = "x";
    OffsetConvert::convertOffset(c.in, out, c.a, c.b, c.c, c.d, c.e, c.f, 0, 0);
    EXPECT_EQ(out, c.in);
  }
  // The same string as input and output.
  std::string same = "2_1400.000_1440.000_1440.000_0.000_0.000_180.000_1400.000_4320.000_1440.000_0.000_0.000_0.000_"
                     "5760_2880_3113";
  OffsetConvert::convertOffset(same, same, 2880, 2880, 3040, 3040, 3040, 3040, 0, 0);
  EXPECT_EQ(same.substr(same.size() - 14), "6080_3040_3113");
}

TEST(OffsetVersions, ToLegacyAndBack) {
  std::string legacy;
  ASSERT_EQ(OffsetConvert::convertToOffsetV1(DefaultOffset::kV3, legacy), 0);
  Offset o;
  o.setOffset(legacy);
  EXPECT_EQ(o.getOffsetVersion(), 0);
  std::vector<float> cx, cy, r;
  o.getCircle(cx, cy, r);
  EXPECT_NEAR(r[0], 1476.917, 1e-3);  // the version 3 model at half the field of view
  EXPECT_NEAR(cx[1], 4558.442, 1e-3);
  Lens::LENSVER version;
  o.getVersion(version);
  EXPECT_EQ(version, 12);

  // Legacy to version 2: the lens type's own version-2 form, fitted.
  std::string v2;
  ASSERT_EQ(OffsetConvert::convertToOffsetV2(DefaultOffset::kLegacy, v2), 0);
  Offset o2;
  o2.setOffset(v2);
  ASSERT_EQ(o2.getOffsetVersion(), 2);
  std::vector<float> d;
  o2.getDistortion(d, 1);
  ASSERT_EQ(d.size(), 4u);
  EXPECT_FLOAT_EQ(d[0], 1.f);
  EXPECT_NEAR(d[1], -0.17691575, 1e-5);
  EXPECT_NEAR(d[2], 0.28348339, 1e-5);
  EXPECT_NEAR(d[3], -0.11358421, 1e-5);
  o2.getCircle(cx, cy, r);
  EXPECT_EQ(r[1], 1480.f);

  // Version 3 to version 2: its own model, refitted; close to the calibrated default.
  ASSERT_EQ(OffsetConvert::convertToOffsetV2(DefaultOffset::kV3, v2), 0);
  o2.setOffset(v2);
  ASSERT_EQ(o2.getOffsetVersion(), 2);
  o2.getCircle(cx, cy, r);
  EXPECT_NEAR(r[0], 1476.917, 1e-3);
  o2.getDistortion(d, 0);
  std::vector<float> ref;
  Offset def2;
  def2.setOffset(DefaultOffset::kV2);
  def2.getDistortion(ref, 0);
  for (int k = 1; k < 4; ++k) EXPECT_NEAR(d[k], ref[k], 0.05) << k;

  // Already in the layout: copied; not an offset: copied with -1.
  std::string out;
  EXPECT_EQ(OffsetConvert::convertToOffsetV2(DefaultOffset::kV2, out), 0);
  EXPECT_EQ(out, DefaultOffset::kV2);
  EXPECT_EQ(OffsetConvert::convertToOffsetV1(DefaultOffset::kLegacy, out), 0);
  EXPECT_EQ(out, DefaultOffset::kLegacy);
  EXPECT_EQ(OffsetConvert::convertToOffsetV1("2_x", out), -1);
  EXPECT_EQ(out, "2_x");
  EXPECT_EQ(OffsetConvert::convertToOffsetV2("", out), -1);
  EXPECT_EQ(out, "");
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
