// Lens design code and lens version carried per lens by an offset string.
#pragma once

#include <cstdint>

namespace zor {
namespace Lens {

// Optical design of one lens; the lens tables key on its low 8 bits.
enum LENSTYPE : int32_t {
  LENSTYPE_NONE = 0,
};

// Lens version, carried in the final field of an offset string.
enum LENSVER : int32_t {
  LENSVER_NONE = 0,
  LENSVER_12 = 12,
};

}  // namespace Lens
}  // namespace zor
