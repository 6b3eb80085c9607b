// Bayer layouts of a raw mosaic: the colours of the 2 x 2 cell at row 0, column 0.
#pragma once

#include <cstdint>

namespace zor {

enum RAWTYPE : int32_t {
  RAW_GRBG = 0,  // G R / B G
  RAW_RGGB = 1,  // R G / G B
  RAW_BGGR = 2,  // B G / G R
  RAW_GBRG = 3,  // G B / R G
};

}  // namespace zor
