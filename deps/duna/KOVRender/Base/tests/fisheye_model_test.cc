/*
 * Checks the fisheye lens model: how a direction becomes texture coordinates, how the mounting
 * angles become a matrix and how a set of lenses is written as text. Lens() and Direction() supply
 * the inputs, so the expected coordinates follow from one polynomial and a 400 pixel rim around
 * (1000, 500).
 */
#include "fisheye_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "locale/test_locale.h"

namespace kovrender {
namespace {

constexpr float kPi = 3.14159265f;

// r(t) = t + 0.01 t^2 over a 200 degree lens centred in a 2000 x 1000 image.
FisheyeImageModel Lens(float fov = 200) {
  FishEyeLensParam param;
  param.lensType = 3;
  // The index is the power of the angle in degrees, so at 100 degrees r = 1 * 100 + 0.01 * 100 *
  // 100 = 200.
  param.polyCoeffs[1] = 1.0f;
  param.polyCoeffs[2] = 0.01f;
  param.fov = fov;
  // The coefficients and fov must be set before this line, because the constructor derives
  // radiusNorm from them; centre, radius and size are plain fields filled in afterwards.
  FisheyeImageModel m(param);
  m.cx = 1000;
  m.cy = 500;
  m.radius = 400;
  m.width = 2000;
  m.height = 1000;
  return m;
}

// A direction thetaDeg off the lens axis, at azimuth phiDeg.
glm::vec4 Direction(float thetaDeg, float phiDeg) {
  float t = thetaDeg * kPi / 180, p = phiDeg * kPi / 180;
  // A theta of 0 gives (0, 0, 1), so the lens looks along +z; phi turns from +x at 0 to +y at 90.
  return glm::vec4(std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t), 1.0f);
}

TEST(FisheyeModelTest, ConstructionComputesTheNormOnly) {
  FisheyeImageModel m(FishEyeLensParam{7, {1, 2, 0, 0, 0}, 180});
  EXPECT_EQ(m.lensType, 7);
  // Half of the 180 degree fov goes into the polynomial: 1 + 2 * 90 = 181, where the leading 1 is
  // the constant term.
  EXPECT_FLOAT_EQ(m.radiusNorm, 1 + 2 * 90.0f);
  EXPECT_EQ(m.cx, 0);
  EXPECT_EQ(m.radius, 0);
  EXPECT_EQ(m.width, 0);
}

TEST(FisheyeModelTest, MapUVTable) {
  FisheyeImageModel m = Lens();
  // radiusNorm = r(100) = 200.
  struct Case {
    float theta, phi;
    // The polynomial is scaled so that r(100) falls on the rim: 60 degrees gives 60 + 36 = 96,
    // then 400 * 96 / 200 = 192 pixels, so u = (1000 + 192) / 2000 = 0.596 at phi 0.
    float rho;  // expected distance from the centre in pixels
  } cases[] = {
      {0, 0, 0},
      {60, 0, 400 * (60 + 36) / 200.0f},
      {60, 90, 400 * (60 + 36) / 200.0f},
      {100, 180, 400},
      {120, 0, 400},   // beyond the field of view: the rim
      {179, -90, 400},
  };
  for (const Case& c : cases) {
    float u = -1, v = -1;
    m.MapUV(Direction(c.theta, c.phi), &u, &v);
    float phi = c.phi * kPi / 180;
    EXPECT_NEAR(u, (std::cos(phi) * c.rho + 1000) / 2000, 1e-4) << c.theta << " " << c.phi;
    EXPECT_NEAR(v, (std::sin(phi) * c.rho + 500) / 1000, 1e-4) << c.theta << " " << c.phi;
  }
  // Either output may be skipped.
  float u = -1;
  m.MapUV(Direction(60, 0), &u, nullptr);
  EXPECT_NEAR(u, (400 * 96 / 200.0f + 1000) / 2000, 1e-4);
  float v = -1;
  m.MapUV(Direction(60, 90), nullptr, &v);
  EXPECT_NEAR(v, (400 * 96 / 200.0f + 500) / 1000, 1e-4);
}

// Half the field of view is 100 degrees and the margin adds 5, so the limit lies at 105: 104
// passes and 106 fails.
TEST(FisheyeModelTest, ClampMapUVHonoursTheMargin) {
  FisheyeImageModel m = Lens();
  struct Case {
    float theta;
    bool inside;
  } cases[] = {{0, true}, {100, true}, {104, true}, {106, false}, {170, false}};
  for (const Case& c : cases) {
    float u = -1, v = -1;
    EXPECT_EQ(m.ClampMapUV(Direction(c.theta, 30), 5, &u, &v), c.inside) << c.theta;
    // Inside the margin the result equals plain MapUV, so 104 degrees still lands on the rim.
    if (c.inside) {
      float eu, ev;
      m.MapUV(Direction(c.theta, 30), &eu, &ev);
      EXPECT_FLOAT_EQ(u, eu);
      EXPECT_FLOAT_EQ(v, ev);
    } else {
      EXPECT_EQ(u, 0);
      EXPECT_EQ(v, 0);
    }
  }
}

TEST(FisheyeModelTest, RotateMatrix) {
  FisheyeImageModel m = Lens();
  glm::mat4 r = m.RotateMatrix();
  glm::vec4 x = r * glm::vec4(1, 0, 0, 0), z = r * glm::vec4(0, 0, 1, 0);
  EXPECT_NEAR(x.z, -1, 1e-6);
  EXPECT_NEAR(z.x, 1, 1e-6);

  m.pitch = -90;
  r = m.RotateMatrix();
  // glm indexes by column first, then row. A pitch of -90 cancels the built-in 90 and leaves the
  // identity.
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) EXPECT_NEAR(r[c][row], c == row ? 1 : 0, 1e-6);

  // The order Ry(pitch + 90) Rz(yaw) Rx(roll): with pitch -90 the yaw turns
  // x towards y, and the roll acts first.
  m.yaw = 90;
  m.roll = 90;
  r = m.RotateMatrix();
  glm::vec4 y = r * glm::vec4(0, 1, 0, 0);  // Rx(90): y -> z; Rz(90): z stays
  EXPECT_NEAR(y.z, 1, 1e-6);
  x = r * glm::vec4(1, 0, 0, 0);  // Rx keeps x; Rz(90): x -> y
  EXPECT_NEAR(x.y, 1, 1e-6);
}

std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string f; std::getline(ss, f, '_');) out.push_back(f);
  return out;
}

TEST(FisheyeModelTest, GetOffsetWritesTheLegacyLayout) {
  FisheyeImageModel a = Lens(), b = Lens();
  a.yaw = 1.25f;
  a.pitch = -2.5f;
  a.roll = 180;
  b.cx = 3000;
  FisheyeModel model({a, b});
  model.lensType = 3;
  model.lensVersion = 2;
  std::string offset = model.GetOffset();
  std::vector<std::string> f = Fields(offset);
  // One count, six numbers for each lens and three closing fields: 1 + 2 * 6 + 3 = 16. The second
  // lens therefore starts at index 7 and its cx is f[8].
  ASSERT_EQ(f.size(), 16u) << offset;
  EXPECT_EQ(offset.substr(0, 2), "2_");
  EXPECT_EQ(f[1], "400.000");
  EXPECT_EQ(f[2], "1000.000");
  EXPECT_EQ(f[4], "1.250");
  EXPECT_EQ(f[5], "-2.500");
  EXPECT_EQ(f[6], "180.000");
  EXPECT_EQ(f[8], "3000.000");
  EXPECT_EQ(f[13], "2000");
  EXPECT_EQ(f[14], "1000");
  EXPECT_EQ(f[15], "515");

  EXPECT_EQ(Fields(FisheyeModel({a}).GetOffset()).size(), 10u);
  EXPECT_EQ(FisheyeModel({}).GetOffset(), "");
}

TEST(FisheyeModelTest, GetOffsetKeepsTheDotUnderACommaDecimalLocale) {
  FisheyeImageModel a = Lens();
  a.yaw = 1.25f;
  // Has to be taken before the locale changes, so that it can serve as the reference with the dot.
  const std::string expected = FisheyeModel({a, a}).GetOffset();
  zor::test::TestLocale comma;
  ASSERT_TRUE(comma.ok()) << "localedef could not make de_DE";
  EXPECT_EQ(FisheyeModel({a, a}).GetOffset(), expected);
}

TEST(FisheyeModelTest, LeftAndRightLenses) {
  FisheyeImageModel a = Lens(), b = Lens();
  b.cx = 1500;
  FisheyeModel two({a, b});
  float ul, ur;
  two.MapLeftUV(Direction(0, 0), &ul, nullptr);
  two.MapRightUV(Direction(0, 0), &ur, nullptr);
  // The axis maps to the lens centre: 1000 / 2000 = 0.5 and 1500 / 2000 = 0.75, which tells the
  // two lenses apart.
  EXPECT_FLOAT_EQ(ul, 0.5f);
  EXPECT_FLOAT_EQ(ur, 0.75f);

  FisheyeModel one({a});
  EXPECT_NO_THROW(one.MapLeftUV(Direction(0, 0), &ul, nullptr));
  EXPECT_THROW(one.MapRightUV(Direction(0, 0), &ur, nullptr), std::out_of_range);
  EXPECT_EQ(one.blendAngleDeg, 0u);
  EXPECT_FALSE(one.modelFlag);
  EXPECT_FALSE(one.mirrored);
}

}  // namespace
}  // namespace kovrender
