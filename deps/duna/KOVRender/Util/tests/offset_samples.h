// Lens offset strings the offset tests build on.
#pragma once

#include <string>

namespace kovrender {
namespace samples {

// A one-lens legacy offset whose last field carries lens version and type.
inline std::string Legacy(int lensType, int lensVersion) {
  return "1_960_960_960_0_0_0_1920_1920_" + std::to_string(lensVersion * 256 + lensType);
}

// Two side-by-side lenses of a 3040 x 1520 picture in the legacy layout.
inline std::string LegacyPair(int lensType, int lensVersion) {
  return "2_740.000_760.000_760.000_0.500_-1.250_2.000_742.000_2280.000_761.000_179.000_0.750_-0.500_3040_1520_" +
         std::to_string(lensVersion * 256 + lensType);
}

// One lens of lens type 58 in the version 3 layout, and the legacy and
// version 2 offsets of the same camera (lens type 42) it merges with.
constexpr char kV3One[] =
    "1_1.712345_1001.250_1002.500_1440.500_1441.250_0.500_1.250_-0.750_0.000000_0.000000_0.000000_"
    "0.01000000_-0.02000000_0.00300000_0.00010000_-0.00020000_2880_2880_58_197888";
constexpr char kV1Wide[] = "1_1480.000_2000.000_1500.000_0.250_0.500_0.750_4000_3000_1322";
constexpr char kV2Wide[] =
    "1_1470.000_2000.000_1500.000_0.300_0.600_0.700_0.000000_0.000000_0.000000_1.00000000_0.01000000_"
    "-0.02000000_0.00300000_4000_3000_42_131072";

// kV3One with another lens type.
inline std::string V3One(int lensType) {
  std::string s = kV3One;
  const std::string tail = "_58_197888";
  return s.replace(s.size() - tail.size(), tail.size(), "_" + std::to_string(lensType) + "_197888");
}

}  // namespace samples
}  // namespace kovrender
