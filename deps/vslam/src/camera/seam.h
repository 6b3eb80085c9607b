#pragma once

#include <cmath>

namespace vslam {
namespace camera {

// A column difference of a panorama taken the short way round, within half a width either way,
// so a keypoint on one side of the seam and a projection on the other are close.
inline double seam_wrapped(double dx, double cols) {
    return dx - cols * std::round(dx / cols);
}

} // namespace camera
} // namespace vslam
