#include "util/angle.h"

#include <cmath>

namespace repair {

namespace {
constexpr double kPi = 3.141592653589793;
}

double Angle::getDegree() const { return type_ == Degrees ? value_ : value_ * 180.0 / kPi; }

double Angle::getRadians() const { return type_ == Radian ? value_ : value_ * kPi / 180.0; }

bool Angle::Near(const Angle& other) const {
  return type_ == other.type_ && std::fabs(value_ - other.value_) < 1e-5;
}

}  // namespace repair
