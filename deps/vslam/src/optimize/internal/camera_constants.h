#pragma once

#include "camera/base.h"

namespace vslam {
namespace optimize {
namespace internal {

struct pinhole_constants {
    double fx = 0.0;
    double fy = 0.0;
    double cx = 0.0;
    double cy = 0.0;
};

// Focal lengths and principal point of the perspective, fisheye and radial-division
// models; false for any other model.
bool get_pinhole_constants(const camera::base& camera, pinhole_constants& constants);

} // namespace internal
} // namespace optimize
} // namespace vslam
