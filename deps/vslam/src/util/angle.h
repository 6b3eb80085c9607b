#pragma once

namespace vslam {
namespace util {
namespace angle {

// angle_1 - angle_2 in degrees, wrapped once each way into (-180, 180].
float diff(float angle_1, float angle_2);

} // namespace angle
} // namespace util
} // namespace vslam
