#include "util/angle.h"

#include <cmath>
#include <limits>

namespace vslam {
namespace util {
namespace angle {

namespace {
constexpr double pi = 3.141592653589793;
} // namespace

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

below_threshold::below_threshold(double threshold)
    : threshold_(threshold), above_(std::numeric_limits<double>::infinity()),
      under_(-std::numeric_limits<double>::infinity()) {
    // The band is far wider than the rounding of the cosine and of the arc cosine (1e-16), and
    // the arc cosine falls at least as fast as its argument rises.
    if (0.0 < threshold && threshold < 90.0) {
        const double c = std::cos(threshold * pi / 180.0);
        above_ = c + 1e-9;
        under_ = c - 1e-9;
    }
}

bool below_threshold::operator()(double cos_value) const {
    if (above_ < cos_value && cos_value <= 1.0) {
        return true;
    }
    if (cos_value < under_) {
        return false;
    }
    return threshold_ > std::abs(std::acos(cos_value) * 180.0 / pi);
}

} // namespace angle
} // namespace util
} // namespace vslam
