/*
 * Checks that the frame rate correction scales the nominal rates 15, 30, 60 and 120 and leaves the
 * others listed alone.
 */
#include "stabilizer_util.h"

#include <gtest/gtest.h>

namespace kovrender {
namespace {

TEST(StabilizerUtilTest, NominalRatesOfThirtyAndFifteenRunAtThousandOverThousandOne) {
  // For example 30 becomes about 29.97, while an input of 29.97 must not be scaled again.
  const double k = 1000.0 / 1001.0;
  struct Case {
    double in, out;
  } cases[] = {{30, 30 * k}, {60, 60 * k}, {120, 120 * k}, {15, 15 * k}, {0, 0},
               {24, 24},     {25, 25},     {50, 50},       {29.97, 29.97}, {100, 100}};
  for (const Case& c : cases) EXPECT_NEAR(StabilizerUtil::CalculateRealFrameRate(c.in), c.out, 1e-9) << c.in;
  EXPECT_NEAR(StabilizerUtil::CalculateRealFrameRate(120), 119.88, 1e-3);
}

}  // namespace
}  // namespace kovrender
