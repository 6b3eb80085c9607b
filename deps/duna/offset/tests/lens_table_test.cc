/*
 * Checks the per-type lens table and the values derived from it. getLensFov and getLensDistortPoly
 * look a type up by its low 8 bits; getLensV2Poly and getFocalFromLens turn that row into radian
 * coefficients and a focal length. A field of view of 0 marks a type without a design.
 */
#include "lens_table.h"

#include <gtest/gtest.h>

#include <cmath>

#include "lens_fit.h"

namespace zor {
namespace {

// fov is the full angle in degrees; c holds the polynomial in degrees, lowest power first.
struct TableRow {
  int type;
  double fov;
  double c[5];
};

TEST(LensTable, RowsByLensType) {
  const TableRow rows[] = {
      {1, 220, {-0.0004, 0.0192, -7.897e-06, -1.045e-07, -2.494e-09}},
      {2, 210, {-0.0004, 0.0192, -7.897e-06, -1.045e-07, -2.494e-09}},
      {10, 200.3, {0, 0.0166, -1.1297e-05, 1.3325e-07, -2.015e-09}},
      {17, 210, {-0.0028074, 0.024317, -5.045e-05, 1.1095e-06, -8.8568e-09}},
      {37, 133.774, {0, 0.025880234, -0.000100010007, 5.29093e-06, -4.71066e-08}},
      {41, 200, {0, 0.02413266, -7.451592e-05, 2.0839511e-06, -1.4573211e-08}},
      {51, 190, {0, 0.024446313655691, -7.9118706055e-05, 2.24180908e-06, -1.5675326e-08}},
      {68, 151, {0, 0.05247669, -2.57248e-05, 8.14169254e-07, -7.908613e-09}},
      {74, 150, {-0.004578, 0.05344, -0.0001393, 5.218e-06, -4.475e-08}},
      {81, 150, {0, 0.03638676938359, -5.4394828366e-05, 1.194065668e-06, -1.8897389e-08}},
      {103, 155, {0, 0.07046, -8.085e-05, 9.264e-06, -9.001e-08}},
      // Codes without a design: no field of view, identity polynomial.
      {0, 0, {0, 1, 0, 0, 0}},
      {5, 0, {0, 1, 0, 0, 0}},
      {60, 0, {0, 1, 0, 0, 0}},
      {101, 0, {0, 1, 0, 0, 0}},
      {104, 0, {0, 1, 0, 0, 0}},
      {255, 0, {0, 1, 0, 0, 0}},
      // Only the low 8 bits count.
      {257, 220, {-0.0004, 0.0192, -7.897e-06, -1.045e-07, -2.494e-09}},
      {256 + 41, 200, {0, 0.02413266, -7.451592e-05, 2.0839511e-06, -1.4573211e-08}},
      {-1, 0, {0, 1, 0, 0, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    EXPECT_EQ(getLensFov(row.type), row.fov);
    // Ten old entries show that the list is cut to five and overwritten, not appended to.
    std::vector<double> c(10, 7.0);
    getLensDistortPoly(c, row.type);
    ASSERT_EQ(c.size(), 5u);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(c[k], row.c[k]) << k;
  }
}

TEST(LensTable, ZeroFieldOfViewExactlyForIdentityRows) {
  // The low byte has 256 values, so this loop covers the whole table.
  for (int type = 0; type < 256; ++type) {
    std::vector<double> c;
    getLensDistortPoly(c, type);
    const bool identity = c == std::vector<double>{0, 1, 0, 0, 0};
    EXPECT_EQ(identity, getLensFov(type) == 0.0) << type;
  }
}

TEST(LensFocal, FromLensTypeAndRadius) {
  // Type 41: q = 1, -0.17691575, 0.28348339, -0.11358421 at theta = 100 deg.
  const double theta = 100 * M_PI / 180;
  // Coefficients are scaled by c[1] and converted to radians: q[1] = -7.451592e-05 / 0.02413266 *
  // 180 / pi, about -0.176916.
  double q[4];
  getLensV2Poly(41, q);
  EXPECT_NEAR(q[1], -0.17691575, 1e-7);
  EXPECT_NEAR(q[2], 0.28348339, 1e-7);
  EXPECT_NEAR(q[3], -0.11358421, 1e-7);
  // The sum is about 1.6596, so a radius of 1480 gives a focal length of about 891.8.
  const double d = theta + q[1] * theta * theta + q[2] * std::pow(theta, 3) + q[3] * std::pow(theta, 4);
  EXPECT_FLOAT_EQ(getFocalFromLens(41, 1480.f), 1480.f / static_cast<float>(d));
  // No field of view: a defined infinite focal length, not a division by zero.
  EXPECT_TRUE(std::isinf(getFocalFromLens(5, 1480.f)));
}

}  // namespace
}  // namespace zor
