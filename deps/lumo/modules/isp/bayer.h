// Filter codes of the Bayer layouts, the colour rule of a photosite and the colour-space constants.
#pragma once

#include <cstdint>

#include "lumo_error.h"
#include "raw_type.h"

namespace lumo {
namespace isp {

// Colour numbers: 0 red, 1 green, 2 blue. Three-channel results keep colour c in channel 2 - c.
enum : int { kRed = 0, kGreen = 1, kBlue = 2 };

// Sixteen 2-bit colour numbers; field (row mod 8) * 2 + (col mod 2) is the photosite's colour.
inline int ColorAt(uint32_t filter, int row, int col) {
  return static_cast<int>((filter >> ((((row << 1) & 14) + (col & 1)) << 1)) & 3);
}

// 0 (and "lumo: unknown raw type.") for a type outside 0 .. 3.
uint32_t FilterCodeFromRawType(zor::RAWTYPE type);
// Writes the code (0 on failure) and returns -10 for an unknown type.
aError GetFilterFromRawType(zor::RAWTYPE type, uint32_t* filter);

extern float d65_white_xyz[3];
extern float d50_white_xyz[3];
extern float xyz_srgb[3][3];  // linear sRGB (D65) to XYZ
extern float srgb_xyz[3][3];  // XYZ to linear sRGB

// Timing lines of raw development and the 3D table loader; false unless a caller sets it.
extern bool verbose;

}  // namespace isp
}  // namespace lumo
