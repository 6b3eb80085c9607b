#include "util/angle.h"

namespace vslam {
namespace util {
namespace angle {

float diff(float angle_1, float angle_2) {
    float d = angle_1 - angle_2;
    if (d <= -180.0f) {
        d += 360.0f;
    }
    if (d > 180.0f) {
        d -= 360.0f;
    }
    return d;
}

} // namespace angle
} // namespace util
} // namespace vslam
