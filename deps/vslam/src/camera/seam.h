#pragma once

#include <cmath>

#include "camera/base.h"

namespace vslam {
namespace camera {

// A column difference of a panorama taken the short way round, within half a width either way,
// so a keypoint on one side of the seam and a projection on the other are close.
inline double seam_wrapped(double dx, double cols) {
    return dx - cols * std::round(dx / cols);
}

// A column difference in an image of this camera: wrapped at the seam of an equirectangular one.
inline double column_difference(const base& camera, double dx) {
    return camera.model_type_ == model_type_t::Equirectangular ? seam_wrapped(dx, camera.cols_) : dx;
}

} // namespace camera
} // namespace vslam
