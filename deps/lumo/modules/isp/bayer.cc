/*
 * Fills the shared colour constants during static initialisation and maps raw types to the filter
 * codes that ColorAt reads. Both lookups share one table and differ only in how they report an
 * unknown type.
 */
#include "bayer.h"

#include "llog.h"

namespace lumo {
namespace isp {

float d65_white_xyz[3];
float d50_white_xyz[3];
float xyz_srgb[3][3];
float srgb_xyz[3][3];
bool verbose = false;

namespace {

// Runs before main, but a global constructor in another source file may run earlier and still see
// zeros. Each row of to_xyz adds up to the d65 entry, as in 0.412453 + 0.357580 + 0.180423 =
// 0.950456, so change them together.
struct ConstantsInit {
  ConstantsInit() {
    const float d65[3] = {0.950456f, 1.0f, 1.088754f};
    const float d50[3] = {0.96422f, 1.0f, 0.82521f};
    const float to_xyz[3][3] = {{0.412453f, 0.357580f, 0.180423f},
                                {0.212671f, 0.715160f, 0.072169f},
                                {0.019334f, 0.119193f, 0.950227f}};
    const float to_srgb[3][3] = {{3.240454f, -1.537138f, -0.4985314f},
                                 {-0.969266f, 1.876011f, 0.041556f},
                                 {0.0556434f, -0.2040259f, 1.057225f}};
    for (int i = 0; i < 3; ++i) {
      d65_white_xyz[i] = d65[i];
      d50_white_xyz[i] = d50[i];
      for (int j = 0; j < 3; ++j) {
        xyz_srgb[i][j] = to_xyz[i][j];
        srgb_xyz[i][j] = to_srgb[i][j];
      }
    }
  }
} constants_init;

// Indexed by raw type. One byte covers two rows and repeats four times: 0x94 holds, from the low
// bits up, 0, 1, 1, 2, so red, green over green, blue.
constexpr uint32_t kCodes[4] = {0x61616161u, 0x94949494u, 0x16161616u, 0x49494949u};

}  // namespace

uint32_t FilterCodeFromRawType(zor::RAWTYPE type) {
  const uint32_t index = static_cast<uint32_t>(type);
  if (index > 3) {
    LOG(3) << "lumo: unknown raw type.";
    return 0;
  }
  return kCodes[index];
}

aError GetFilterFromRawType(zor::RAWTYPE type, uint32_t* filter) {
  const uint32_t index = static_cast<uint32_t>(type);
  if (index > 3) {
    if (filter) *filter = 0;
    LOG(3) << "lumo: unknown raw type.";
    return aError(-10, "");
  }
  if (filter) *filter = kCodes[index];
  return aError(0, "");
}

}  // namespace isp
}  // namespace lumo
