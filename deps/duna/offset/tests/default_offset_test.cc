#include "default_offset.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "lens_offset.h"

namespace zor {
namespace {

// The version-3 default with lens 0's first distortion coefficient moved.
std::string V3WithCoefficient(double value) {
  std::string s = DefaultOffset::kV3;
  const std::string old = "0.23352458";
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%0.8f", value);
  return s.replace(s.find(old), old.size(), buf);
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  return s.replace(s.find(from), from.size(), to);
}

TEST(DefaultOffset, RecognisesEachLayoutsDefault) {
  struct Case {
    std::string text;
    int expected;
  };
  const Case cases[] = {
      {DefaultOffset::kLegacy, 1},
      {DefaultOffset::kV2, 1},
      {DefaultOffset::kV3, 1},
      // Legacy has no tolerance.
      {Replace(DefaultOffset::kLegacy, "2_1480_1520", "2_1481_1520"), 0},
      // Version 2: a moved circle centre with the same distortion still counts.
      {Replace(DefaultOffset::kV2, "1522.368", "1600.000"), 1},
      {Replace(DefaultOffset::kV2, "-0.15885615", "-0.15905615"), 0},
      {V3WithCoefficient(0.23352458 + 0.0002), 0},
      {V3WithCoefficient(0.23352458 + 0.00005), 1},
      // Lens type 42 has no default.
      {Replace(DefaultOffset::kV2, "6080_3040_41_1479", "6080_3040_42_1479"), -2},
      {"", -1},
      {"2_1_2", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DefaultOffset::isDefaultOffset(c.text), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace zor
