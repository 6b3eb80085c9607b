// Two-lens offset strings in the legacy short layout, for the template blender tests.
#pragma once

#include <cstdio>
#include <string>

namespace zor {
namespace stitcher {

struct LensAngles {
  float yaw, pitch, roll;
};

// Legacy two-lens offset over a 2w x h frame: radius, centre, yaw, pitch, roll per lens.
inline std::string legacyOffset(int lensType, int version, LensAngles a0, LensAngles a1, int w = 1000,
                                int h = 1000) {
  char buf[512];
  const float r = 0.45f * w, c = 0.5f * w;
  std::snprintf(buf, sizeof buf, "2_%.3f_%.3f_%.3f_%.3f_%.3f_%.3f_%.3f_%.3f_%.3f_%.3f_%.3f_%.3f_%d_%d_%d", r, c,
                0.5f * h, a0.yaw, a0.pitch, a0.roll, r, c + w, 0.5f * h, a1.yaw, a1.pitch, a1.roll, 2 * w, h,
                version * 256 + lensType);
  return buf;
}

// The maps turn lens 0 by half a turn themselves: equal poses look in opposite directions.
inline std::string backToBack(int lensType, int version = 12) {
  return legacyOffset(lensType, version, {0, 0, 0}, {0, 0, 0});
}

}  // namespace stitcher
}  // namespace zor
