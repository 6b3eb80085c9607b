#include "gravity_direction.h"

#include <cmath>
#include <limits>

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
  if (d.squaredNorm() > 0) d.normalize();
  return Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d(0, 0, -1), d);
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
