/*
 * Converts yaw, pitch and roll in degrees to a rotation matrix and back, with pitch carried as an
 * angle offset by 90 degrees.
 */
#include <cmath>

#include <Eigen/Geometry>

#include "zorvalen_lens.h"

namespace ZorvalenLens {
namespace {

double Radians(double degrees) { return degrees * M_PI / 180.0; }

}  // namespace

Eigen::Matrix3d RotationFromAngles(double yaw, double pitch, double roll) {
  const Eigen::Quaterniond q = Eigen::AngleAxisd(Radians(pitch + 90.0), Eigen::Vector3d::UnitY()) *
                               Eigen::AngleAxisd(Radians(yaw), Eigen::Vector3d::UnitZ()) *
                               Eigen::AngleAxisd(Radians(roll), Eigen::Vector3d::UnitX());
  return q.normalized().toRotationMatrix();
}

Eigen::Vector3d AnglesFromRotation(const Eigen::Matrix3d& rotation) {
  // The normalized quaternion removes small departures from a pure rotation before the angles are
  // read.
  const Eigen::Matrix3d m = Eigen::Quaterniond(rotation).normalized().toRotationMatrix();
  // The axis order y, z, x must mirror the product in RotationFromAngles.
  const Eigen::Vector3d a = m.eulerAngles(1, 2, 0);  // (pitch + 90, yaw, roll)
  return Eigen::Vector3d(a[1] * 180.0 / M_PI, (a[0] - M_PI / 2) * 180.0 / M_PI, a[2] * 180.0 / M_PI);
}

}  // namespace ZorvalenLens
