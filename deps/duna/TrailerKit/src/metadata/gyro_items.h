// Items of a gyro record (little-endian, packed).
#pragma once

#include <cstdint>

namespace extra_info {

#pragma pack(push, 1)
// Accelerometer in units of standard gravity, gyroscope in radians per second.
struct MotionItem {
  int64_t timestamp;
  double ax, ay, az;
  double gx, gy, gz;
};

// Time stamp and raw sensor values, copied unchanged.
struct RawGyroItem {
  int64_t timestamp;
  uint8_t raw[12];
};
#pragma pack(pop)

static_assert(sizeof(MotionItem) == 56, "motion item layout");
static_assert(sizeof(RawGyroItem) == 20, "raw gyro item layout");

}  // namespace extra_info
