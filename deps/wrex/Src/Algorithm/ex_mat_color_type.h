// Layout of the export's CPU frame matrices.
#pragma once

#include <cstdint>

namespace wrex {

enum ExMatColorType2 : int32_t {
  EX_MAT_COLOR_RGBA = 0,  // height x width, four 8-bit channels
  EX_MAT_COLOR_I420 = 1,  // one 8-bit channel, height * 3 / 2 rows: Y, then U, then V
};

}  // namespace wrex
