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

// One gyro and accelerometer sample; zero-filled by default.
struct GyroData {
  std::array<double, 3> acc{};   // units of standard gravity
  std::array<double, 3> gyro{};  // radians per second
  double timeS = 0.0;
};

}  // namespace Stabilizer
}  // namespace zor
