/*
 * Builds view bases, blends directions along the sphere and splits a quaternion into pitch and
 * yaw. The angles of one rotation have two solutions, so ToEulerAngle picks one by its distance
 * from a reference, with differences folded by Wrap into one turn.
 */
#include "view_math.h"

#include <cmath>

namespace zor {
namespace {

constexpr double kPi = 3.14159265358979323846;

double Wrap(double v) {
  v = std::fmod(v, 2 * kPi);
  if (v >= kPi) v -= 2 * kPi;
  if (v <= -kPi) v += 2 * kPi;
  return v;
}

}  // namespace

Eigen::Matrix3d lookAt(const Eigen::Vector3d& dir, const Eigen::Vector3d&, const Eigen::Vector3d& upIn) {
  Eigen::Vector3d f = -dir;
  if (f.squaredNorm() != 0) f.normalize();
  Eigen::Vector3d up = upIn;
  if (up.cross(f).norm() <= 2.220446049250313e-16) up.x() += 1e-6;
  const Eigen::Vector3d s = up.cross(f).normalized();
  const Eigen::Vector3d u = f.cross(s).normalized();
  Eigen::Matrix3d m;
  m << f, s, u;
  return m;
}

void slerp(const Eigen::Vector3d& a, const Eigen::Vector3d& b, Eigen::Vector3d& out, double t) {
  const double c = a.dot(b);
  if (c > 0.9995) {
    out = (1 - t) * a + t * b;
    return;
  }
  const double sinTheta = std::sqrt(1 - c * c);
  // Written as a negation so that it also catches NaN, which sqrt returns when rounding puts c
  // just below -1.
  if (!(sinTheta > 0)) {
    // Opposite directions: every great circle joins them; turn about a perpendicular axis.
    out = std::cos(t * kPi) * a + std::sin(t * kPi) * a.norm() * a.unitOrthogonal();
    return;
  }
  const double theta = std::atan2(sinTheta, c);
  out = (std::sin((1 - t) * theta) * a + std::sin(t * theta) * b) / sinTheta;
}

Eigen::Vector2d ToEulerAngle(const Eigen::Quaterniond& q, const Eigen::Vector2d& r) {
  const double x = q.x(), y = q.y(), z = q.z(), w = q.w();
  double yaw = std::atan2(2 * (w * z + x * y), 1 - 2 * (y * y + z * z));
  const double a = 2 * (y * z + x * w), b = 1 - 2 * (x * x + y * y);
  double c = std::sqrt(a * a + b * b);
  // Yaw moves into [0, pi] and pitch past the pole to keep the same rotation: yaw -30 and pitch 10
  // degrees become 150 and 170, and the second solution is then 330 and 10.
  if (yaw < 0) {
    yaw += kPi;
    c = -c;
  }
  const double pitch = std::atan2(2 * (w * y - x * z), c);
  const Eigen::Vector2d first(pitch, yaw), second(kPi - pitch, yaw + kPi);
  const double d = std::abs(Wrap(r[0] - pitch));
  bool alternative;
  if (d > kPi / 10)
    alternative = std::abs(Wrap(r[0] - second[0])) <= d;
  else
    alternative = std::abs(Wrap(r[1] - second[1])) <= std::abs(Wrap(r[1] - yaw));
  return alternative ? second : first;
}

}  // namespace zor
