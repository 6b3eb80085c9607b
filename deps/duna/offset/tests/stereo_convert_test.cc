#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "default_offset.h"
#include "lens_fit.h"
#include "lens_offset.h"
#include "lens_table.h"
#include "offset_convert.h"

namespace zor {
namespace {

using Type = OffsetConvert::STEREOCONVERTTYPE;

std::string Convert(const std::string& in, uint32_t type) {
  std::string out = "unset";
  OffsetConvert::convertOffset(in, out, static_cast<Type>(type));
  return out;
}

struct Circles {
  std::vector<float> cx, cy, r;
  std::vector<int> w, h;
  std::vector<Lens::LENSTYPE> types;
};

Circles Read(const std::string& text) {
  Offset o;
  o.setOffset(text);
  Circles c;
  o.getCircle(c.cx, c.cy, c.r);
  o.getSize(c.w, c.h);
  o.getLensType(c.types);
  return c;
}

constexpr char kOneV3[] =
    "1_1.728586_2323.371_2323.284_1521.635_1517.900_0.000_0.000_180.000_0.000000_0.000000_0.000000_0.23352458_"
    "-0.17456722_-0.95872360_-0.00036302_0.00003744_3040_3040_41_199680";

constexpr char kExtremeV3[] =
    "2_0.1_2323.371_2323.284_1521.635_1517.900_0.000_0.000_180.000_0.000000_0.000000_0.000000_0_0_1e30_0_0_6080_"
    "3040_41_1.728586_2325.444_2325.487_4558.442_1513.501_-0.251_-0.059_-0.360_0.000131_-0.000583_-0.020423_"
    "0.26212725_-0.36605284_-0.64841044_0.00010970_-0.00052409_6080_3040_41_199680";

TEST(StereoConvert, RefusedInputsComeBackUnchanged) {
  struct Case {
    std::string in;
    uint32_t type;
  };
  const Case cases[] = {
      {DefaultOffset::kLegacy, 48},
      {DefaultOffset::kLegacy, 1000},
      {DefaultOffset::kLegacy, static_cast<uint32_t>(-1)},
      {DefaultOffset::kV2, 4},  // radius family takes legacy only
      {DefaultOffset::kV3, 4},
      {DefaultOffset::kV2, 0},
      {kOneV3, 29},  // refit needs two lenses
      {DefaultOffset::kLegacy, 42},  // direct fit needs version 3
      {"not an offset", 2},
      {"1_1.7_800_800_1500_1500_0_0_0_0_0_0_0.1_0_0_0_0_3000_3000_5_197888", 42},  // no field of view
      // a side that doubles past the int range
      {"2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_2147483647_3113", 2},
      {"2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_2147483647_3040_3113", 3},
      {"2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_1073741824_3113", 13},
      // a version-2 refit whose legacy form has no valid radius (a shape negative at the rim)
      {"2_1478.387_1522.368_1516.801_0.000_0.000_180.000_0.000000_0.000000_0.000000_1_-0.6_0_0_6080_3040_41_"
       "1479.385_4556.943_1513.860_-0.266_0.026_-0.357_0.000407_-0.001505_-0.020999_1.00000000_-0.14733031_"
       "0.26668262_-0.11107022_6080_3040_41_134144",
       29},
      // fits that leave the float range (a third coefficient of 1e30 on a lens of xi 0.1)
      {kExtremeV3, 29},
      {kExtremeV3, 42},
  };
  for (const Case& c : cases) EXPECT_EQ(Convert(c.in, c.type), c.in) << c.type;
}

TEST(StereoConvert, LayoutsAndRadii) {
  const std::string legacy = "2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113";
  // Type 4: radii times 1.016 and lens type 17 below the lens version.
  const std::string t4 = Convert(legacy, 4);
  EXPECT_NE(t4.find("1503.680"), std::string::npos) << t4;
  EXPECT_EQ(t4.substr(t4.rfind('_') + 1), std::to_string((12 << 8) | 17));

  // Side by side to stacked and back.
  const std::string stacked = Convert(legacy, 2);
  const Circles s = Read(stacked);
  EXPECT_EQ(s.w[0], 3040);
  EXPECT_EQ(s.h[0], 6080);
  const Circles back = Read(Convert(stacked, 3));
  const Circles in = Read(legacy);
  EXPECT_EQ(back.w, in.w);
  EXPECT_EQ(back.cx, in.cx);
  EXPECT_EQ(back.cy, in.cy);
  // An odd width loses a pixel and moves the second centre by half of it.
  const std::string odd = "2_1480_1520_1520_0_0_180_1480_4560_1520_0_0_0_6081_3040_3113";
  const Circles o = Read(Convert(Convert(odd, 2), 3));
  EXPECT_EQ(o.w[0], 6080);
  EXPECT_NEAR(o.cx[1], 4560 - 0.5, 1e-3);

  // The 3840-wide strip and back.
  const std::string wide = "2_950_960_960_0_0_180_950_2880_960_0_0_0_3840_1920_3113";
  const Circles strip = Read(Convert(wide, 0));
  EXPECT_EQ(strip.h[0], 960);
  EXPECT_NEAR(strip.cy[0], 960 - 879.5, 1e-3);
  EXPECT_EQ(strip.r[0], 950);
  const Circles restored = Read(Convert(Convert(wide, 0), 1));
  EXPECT_EQ(restored.h[0], 1920);
  EXPECT_NEAR(restored.cy[1], 960, 1e-3);

  // Type 12: a 3040 window around a 2880 image.
  const std::string small = "2_1400_1440_1440_0_0_180_1400_4320_1440_0_0_0_5760_2880_3113";
  const Circles big = Read(Convert(small, 12));
  EXPECT_EQ(big.w[0], 6080);
  EXPECT_NEAR(big.cx[0], 1520, 1e-3);
  EXPECT_NEAR(big.cy[0], 1520, 1e-3);
  EXPECT_NEAR(big.cx[1], 4320 + 240, 1e-3);

  // Type 33 on version 3 changes the lens types only.
  const std::string t33 = Convert(DefaultOffset::kV3, 33);
  std::string expected = DefaultOffset::kV3;
  Offset v3;
  v3.setOffset(expected);
  v3.setLensType({static_cast<Lens::LENSTYPE>(53), static_cast<Lens::LENSTYPE>(53)});
  v3.getOffset(expected);
  EXPECT_EQ(t33, expected);

  // The same string as input and output.
  std::string same = legacy;
  OffsetConvert::convertOffset(same, same, static_cast<Type>(4));
  EXPECT_EQ(same, t4);
}

// After a refit every lens's heights follow the target lens type's polynomial
// at the lens's measured pixel scale.
void ExpectFollowsTarget(const std::string& in, uint32_t type, int target, double maxPixels) {
  const std::string out = Convert(in, type);
  ASSERT_NE(out, in);
  Offset a, b;
  a.setOffset(in);
  b.setOffset(out);
  ASSERT_EQ(b.getOffsetVersion(), 3);
  std::vector<float> cx, cy, fx, fy, xi, fx0, fy0, xi0;
  b.getCircle(cx, cy, fx, fy, xi);
  a.getCircle(cx, cy, fx0, fy0, xi0);
  std::vector<std::vector<float>> k, k0;
  b.getDistortion(k);
  a.getDistortion(k0);
  std::vector<Lens::LENSTYPE> types, types0;
  b.getLensType(types);
  a.getLensType(types0);
  std::vector<double> q;
  getLensDistortPoly(q, target);
  for (size_t i = 0; i < types.size(); ++i) {
    EXPECT_EQ(types[i], target);
    const double s = OffsetConvert::getPhysical2PixelScale(types0[i], xi0[i], sqrtf(fx0[i] * fy0[i]), k0[i]);
    double worst = 0, squares = 0;
    int count = 0;
    for (double a : SampleAnglesDegrees(getLensFov(target))) {
      const double m = UnifiedM(a * M_PI / 180, xi[i]);
      const double u = m + k[i][0] * std::pow(m, 3) + k[i][1] * std::pow(m, 5) + k[i][2] * std::pow(m, 7);
      const double h = q[0] + q[1] * a + q[2] * a * a + q[3] * a * a * a + q[4] * a * a * a * a;
      const double e = fx[i] * u - s * h;
      worst = std::max(worst, std::fabs(e));
      squares += e * e;
      ++count;
    }
    // Three odd terms cannot bend exactly like the polynomial: on an image
    // circle of about 2300 pixels the fits stay within about a pixel (root
    // mean square) and three pixels at worst.
    EXPECT_LT(std::sqrt(squares / count), maxPixels) << "lens " << i;
    EXPECT_LT(worst, 3.0) << "lens " << i;
  }
}

TEST(StereoConvert, RefitsFollowTheTargetLens) {
  ExpectFollowsTarget(DefaultOffset::kV3, 29, 42, 1.5);
  ExpectFollowsTarget(DefaultOffset::kV3, 42, 77, 1.25);
  ExpectFollowsTarget(kOneV3, 43, 78, 1.25);

  // Version 2 goes through the legacy layout and comes back as version 2.
  const std::string v2 = Convert(DefaultOffset::kV2, 29);
  Offset o;
  o.setOffset(v2);
  EXPECT_EQ(o.getOffsetVersion(), 2);
  std::vector<Lens::LENSTYPE> types;
  o.getLensType(types);
  EXPECT_EQ(types[0], 42);
  // Type 38 on version 3 uses the fixed lens model.
  Offset f;
  f.setOffset(Convert(DefaultOffset::kV3, 38));
  std::vector<float> cx, cy, fx, fy, xi;
  f.getCircle(cx, cy, fx, fy, xi);
  EXPECT_FLOAT_EQ(xi[0], 1.99611f);
  std::vector<float> d;
  f.getDistortion(d, 1);
  EXPECT_FLOAT_EQ(d[1], -0.51714f);
}

}  // namespace
}  // namespace zor
