// Per-lens camera parameters read from a lens offset string, and the lens
// tables by lens type that go with them.
#pragma once

#include <cstdint>

#include <Eigen/Core>

namespace ZorvalenLens {

enum CAMERAMODLETYPE : int32_t {
  FISHEYE_POLYNOMIAL = 0,
  PINHOLE_RADTAN = 2,
  OMNI_RADTAN = 3,
};

struct CameraParams {
  Eigen::VectorXd distort_coeffs;  // (1, k1, k2, k3) fisheye; (k1, k2, k3, p1, p2) unified
  int32_t width = 0;
  int32_t height = 0;
  double fx = 0;
  double fy = 0;
  Eigen::Vector2d center = Eigen::Vector2d::Zero();  // in this lens's own image
  double xi = 0;
  int32_t lens_type = -1;
  int32_t camera_model = -1;
  Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
  Eigen::Vector3d translation = Eigen::Vector3d::Zero();
  int32_t lens_version = 11;
  int32_t flip = 0;
};

}  // namespace ZorvalenLens

namespace Eigen {
template <>
struct NumTraits<ZorvalenLens::CameraParams> : GenericNumTraits<ZorvalenLens::CameraParams> {
  typedef ZorvalenLens::CameraParams Real;
  typedef ZorvalenLens::CameraParams NonInteger;
  typedef ZorvalenLens::CameraParams Nested;
  enum { IsComplex = 0, IsInteger = 0, IsSigned = 1, RequireInitialization = 1, ReadCost = 1, AddCost = 1, MulCost = 1 };
};
}  // namespace Eigen

namespace ZorvalenLens {

using CameraParamsVec = Eigen::Matrix<CameraParams, Eigen::Dynamic, 1>;

// Full field of view in degrees; 190 for a code without an entry. Only the
// low 8 bits of the lens type are used.
double getLensFov(int lensType);

struct LensPoly {
  double a[5];
};
// a0..a4 of h = a0 + a1 t + a2 t^2 + a3 t^3 + a4 t^4, t in degrees;
// (0, 1, 0, 0, 0) for a code without a row.
void getLensDistortPoly(LensPoly& poly, int lensType);

// Orientation Ry(pitch + 90) Rz(yaw) Rx(roll), angles in degrees.
Eigen::Matrix3d RotationFromAngles(double yaw, double pitch, double roll);
// The (yaw, pitch, roll) in degrees that give the rotation back, pitch
// within +-90.
Eigen::Vector3d AnglesFromRotation(const Eigen::Matrix3d& rotation);

}  // namespace ZorvalenLens
