/*
 * Keeps one built-in offset string per layout and decides whether a given string amounts to it.
 * The string is parsed by Offset, sorted out by lens type, and compared as text first; for
 * versions 2 and 3 a second comparison looks at the distortion values alone.
 */
#include "default_offset.h"

#include <cmath>
#include <vector>

#include "lens_offset.h"

namespace zor {

const char* const DefaultOffset::kLegacy = "2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113";
const char* const DefaultOffset::kV2 =
    "2_1478.387_1522.368_1516.801_0.000_0.000_180.000_0.000000_0.000000_0.000000_1.00000000_-0.15885615_"
    "0.27797046_-0.11422986_6080_3040_41_1479.385_4556.943_1513.860_-0.266_0.026_-0.357_0.000407_-0.001505_"
    "-0.020999_1.00000000_-0.14733031_0.26668262_-0.11107022_6080_3040_41_134144";
const char* const DefaultOffset::kV3 =
    "2_1.728586_2323.371_2323.284_1521.635_1517.900_0.000_0.000_180.000_0.000000_0.000000_0.000000_0.23352458_"
    "-0.17456722_-0.95872360_-0.00036302_0.00003744_6080_3040_41_1.728586_2325.444_2325.487_4558.442_1513.501_"
    "-0.251_-0.059_-0.360_0.000131_-0.000583_-0.020423_0.26212725_-0.36605284_-0.64841044_0.00010970_"
    "-0.00052409_6080_3040_41_199680";

int DefaultOffset::isDefaultOffset(const std::string& offset) {
  constexpr int kDefaultLensType = 41;
  Offset model;
  model.setOffset(offset);
  std::vector<Lens::LENSTYPE> types;
  model.getLensType(types);
  if (types.empty()) return -1;
  // Only the first lens and the low byte of its type count: 41 passes, and so does 297 (256 + 41).
  if ((static_cast<int>(types[0]) & 0xFF) != kDefaultLensType) return -2;

  const int version = model.getOffsetVersion();
  const std::string def = version == 3 ? kV3 : version == 2 ? kV2 : kLegacy;
  if (offset == def) return 1;
  if (version != 2 && version != 3) return 0;

  Offset reference;
  reference.setOffset(def);
  std::vector<std::vector<float>> mine, theirs;
  model.getDistortion(mine);
  reference.getDistortion(theirs);
  // Runs over the lenses and coefficients both sides have. Against 0.27797046, a value of 0.27800
  // is 0.00003 off and passes, while 0.27810 is 0.00013 off and gives 0.
  for (size_t lens = 0; lens < mine.size() && lens < theirs.size(); ++lens) {
    const auto& a = mine[lens];
    const auto& b = theirs[lens];
    for (size_t k = 0; k < a.size() && k < b.size(); ++k) {
      if (std::fabs(a[k] - b[k]) > 0.0001f) return 0;
    }
  }
  return 1;
}

}  // namespace zor
