// Gyro samples and the IMU axis-layout kind stored with a gyro record.
#pragma once

#include <array>
#include <cstdint>

namespace zor {
namespace Stabilizer {

// The IMU's axis layout; carried through unchanged from the lens tables to
// the stabiliser, which alone interprets it.
enum GYROTYPE : int32_t {
  GYROTYPE_DEFAULT = 0,
};

// How a recording is stabilised; values 3, 10 and 11 are unused.
enum STABTYPE : int32_t {
  kStabOff = -1,
  kStill = 0,
  kZDirectional = 1,
  kFullDirectional = 2,
  kFreeFootage = 4,
  kBulletTime = 5,
  kBulletTime_Offline = 6,
  kBulletTimeZDirectional = 7,
  ZOR_RELATIVE_HORIZON_LINE_REFINE = 8,
  ZOR_ABSOLUTE_HORIZON_LINE_REFINE = 9,
  kBulletTimeVeko = 12,
  kStabOffWIthGravityAdjust = 13,
  kStabHyperlapse = 14,
  kStabSwingMotion = 15,
};

// One gyro and accelerometer sample; zero-filled by default.
struct GyroData {
  std::array<double, 3> acc{};   // units of standard gravity
  std::array<double, 3> gyro{};  // radians per second
  double timeS = 0.0;
};

}  // namespace Stabilizer
}  // namespace zor
