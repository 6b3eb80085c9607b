#include "gravity_direction.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "gyro_axes.h"
#include "offset_parser.h"

namespace zor {
namespace {

constexpr double kPi = 3.14159265358979323846;

int Bin(const Eigen::Vector3d& v) {
  const double ax = std::abs(v.x()), ay = std::abs(v.y()), az = std::abs(v.z());
  if (ax >= ay && ax >= az) {
    if (v.x() > 0) return 0;
    if (v.x() <= 0) return 1;
  }
  if (ay >= ax && ay >= az) {
    if (v.y() > 0) return 2;
    if (v.y() <= 0) return 3;
  }
  if (az >= ax && az >= ay) {
    if (v.z() > 0) return 4;
    if (v.z() <= 0) return 5;
  }
  return 0;
}

// Eigen's Quaternion::FromTwoVectors for doubles, written out with the same operations in the
// same order, so that it gives the same bits without instantiating the 2x3 SVD.
Eigen::Quaterniond RotationBetween(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
  const Eigen::Vector3d v0 = a.normalized();
  const Eigen::Vector3d v1 = b.normalized();
  double c = v1.dot(v0);
  Eigen::Quaterniond q;
  if (!(c < -1.0 + Eigen::NumTraits<double>::dummy_precision())) {
    const Eigen::Vector3d axis = v0.cross(v1);
    const double s = std::sqrt((1.0 + c) * 2.0);
    const double invs = 1.0 / s;
    q.vec() = axis * invs;
    q.w() = s * 0.5;
    return q;
  }
  // Nearly opposite: the axis is the last right singular vector of [v0; v1], which is the
  // last column of the Householder Q of the column-pivoted QR of [v0 v1] (the SVD's
  // preconditioning step; its 2x2 sweeps leave that column alone).
  c = std::max(c, -1.0);
  double scale = 0.0;
  for (int i = 0; i < 3; ++i) scale = std::max(scale, std::max(std::abs(v0[i]), std::abs(v1[i])));
  if (scale == 0.0) scale = 1.0;
  double x[3], y[3];
  for (int i = 0; i < 3; ++i) {
    x[i] = v0[i] / scale;
    y[i] = v1[i] / scale;
  }
  const auto norm = [](const double* v) { return std::sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]); };
  double* p = x;
  double* r = y;
  if (norm(y) > norm(x)) std::swap(p, r);
  // Reflector of the pivot column, then applied to the other one.
  double tau0 = 0.0, e1 = 0.0, e2 = 0.0;
  const double tail0 = p[1] * p[1] + p[2] * p[2];
  if (tail0 > std::numeric_limits<double>::min()) {
    double beta = std::sqrt(p[0] * p[0] + tail0);
    if (p[0] >= 0.0) beta = -beta;
    e1 = p[1] / (p[0] - beta);
    e2 = p[2] / (p[0] - beta);
    tau0 = (beta - p[0]) / beta;
    const double t = (0.0 + (e1 * r[1] + e2 * r[2])) + r[0];
    r[1] -= t * (tau0 * e1);
    r[2] -= t * (tau0 * e2);
  }
  // Reflector of what is left of the other column, rows 1 and 2.
  double d12 = 0.0, d22 = 1.0;
  const double tail1 = r[2] * r[2];
  if (tail1 > std::numeric_limits<double>::min()) {
    double beta = std::sqrt(r[1] * r[1] + tail1);
    if (r[1] >= 0.0) beta = -beta;
    const double f = r[2] / (r[1] - beta);
    const double tau1 = (beta - r[1]) / beta;
    d12 = 0.0 - tau1 * f;
    d22 = 1.0 - f * (tau1 * f);
  }
  Eigen::Vector3d axis(0.0, d12, d22);
  if (tau0 != 0.0) {
    const double t = (0.0 + (e1 * d12 + e2 * d22)) + 0.0;
    axis[0] = 0.0 - tau0 * t;
    axis[1] = d12 - t * (tau0 * e1);
    axis[2] = d22 - t * (tau0 * e2);
  }
  const double w2 = (1.0 + c) * 0.5;
  q.w() = std::sqrt(w2);
  q.vec() = axis * std::sqrt(1.0 - w2);
  return q;
}

}  // namespace

Eigen::Vector3d getMainAccelDirection(const Vector3List& samples) {
  int count[6] = {};
  Eigen::Vector3d sum[6];
  for (auto& s : sum) s.setZero();
  for (const auto& v : samples) {
    const int b = Bin(v);
    ++count[b];
    sum[b] += v;
  }
  int best = 0;
  for (int b = 1; b < 6; ++b)
    if (count[b] > count[best]) best = b;
  return sum[best] / double(count[best]);
}

Eigen::Quaterniond getMainRotation(const GyroDataList& data, Stabilizer::GYROTYPE type, bool raw) {
  Vector3List acc;
  acc.reserve(data.size());
  for (Stabilizer::GyroData sample : data) {
    if (!raw) AlignAxes(sample, type);
    acc.emplace_back(sample.acc[0], sample.acc[1], sample.acc[2]);
  }
  Eigen::Vector3d d = getMainAccelDirection(acc);
  const double n2 = d.squaredNorm();
  if (n2 > std::numeric_limits<double>::min() && n2 < std::numeric_limits<double>::infinity())
    d.normalize();
  else
    d.stableNormalize();  // the squared length overflows or underflows; zero stays zero
  return RotationBetween(Eigen::Vector3d(0, 0, -1), d);
}

double getMainRotationAngle2D(const GyroDataList& data, const std::string& offset, Stabilizer::GYROTYPE type,
                              double threshold) {
  ZorvalenLens::CameraParamsVec lenses;
  ZorvalenLens::OffsetParser::Parse(offset, lenses);
  if (lenses.size() == 0) return std::numeric_limits<double>::quiet_NaN();
  const Eigen::Quaterniond lens(lenses[0].rotation);
  const Eigen::Quaterniond main = getMainRotation(data, type, false);

  const Eigen::Vector3d v = lens * (main * Eigen::Vector3d(0, 0, -1));
  if (std::abs(v.z()) > threshold) return std::numeric_limits<double>::infinity();

  const Eigen::Quaterniond view = lenses.size() > 1 ? lens * Eigen::Quaterniond(0, 0, 0, 1) : lens;
  const Eigen::Quaterniond p = view * main;
  const double x = p.x(), y = p.y(), z = p.z(), w = p.w();
  const double r02 = 2 * (x * z + y * w), r12 = 2 * (y * z - x * w), r22 = 1 - 2 * (x * x + y * y);
  double alpha = std::atan2(r02, r12);
  const double h = std::sqrt(r02 * r02 + r12 * r12);
  double beta;
  if (alpha > 0) {
    alpha -= kPi;
    beta = -std::atan2(h, r22);
  } else {
    beta = std::atan2(h, r22);
  }
  return beta > 0 ? kPi - alpha : -alpha;
}

}  // namespace zor
