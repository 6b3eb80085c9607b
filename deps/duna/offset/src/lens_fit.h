// Lens model quantities derived from the lens tables.
#pragma once

#include <vector>

#include <Eigen/Core>

namespace zor {

// The version-2 form of a lens type's polynomial, as doubles:
// q = [1, c2 K / c1, c3 K^2 / c1, c4 K^3 / c1], K = 180 / pi.
void getLensV2Poly(int lensType, double q[4]);

// L(t) = t + q1 t^2 + q2 t^3 + q3 t^4 of that form, t in radians.
double LensShape(const double q[4], double t);

// Focal length in pixels of a lens of that type whose image circle has the
// given radius: radius / L(half the field of view). A lens type without a
// field of view gives +infinity (no division by zero is done).
float getFocalFromLens(int lensType, float radius);

// sin t / (cos t + xi), 0 where the ray never reaches the image plane.
double UnifiedM(double radians, double xi);

// Fit sample angles in degrees: 0, then 0.1 added again and again (in
// double), while below half the field of view.
std::vector<double> SampleAnglesDegrees(double fovDegrees);
// The same with the sum kept in single precision.
std::vector<float> SampleAnglesDegreesFloat(double fovDegrees);

// The fits' solvers, built in one place: the least-squares solution of
// A x = b by column-pivoting QR, and of the symmetric 4x4 system by LDLT.
Eigen::VectorXd SolveLeastSquares(const Eigen::MatrixXd& A, const Eigen::VectorXd& b);
Eigen::Vector4d SolveSymmetric(const Eigen::Matrix4d& A, const Eigen::Vector4d& b);

}  // namespace zor
