// Matched unit rays of two views with a known relative pose, noise and
// outliers, for the solver tests.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include <Eigen/Dense>
#include <opencv2/core.hpp>

namespace zor {
namespace visionstab {
namespace test {

struct RayPairs {
  std::vector<cv::Point3f> previous;
  std::vector<cv::Point3f> current;
  std::vector<bool> outlier;
};

inline Eigen::Matrix3d AxisAngle(const Eigen::Vector3d& axis, double degrees) {
  return Eigen::AngleAxisd(degrees * M_PI / 180, axis.normalized()).toRotationMatrix();
}

// Angle in degrees between two rotations.
inline double RotationErrorDeg(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b) {
  return Eigen::AngleAxisd(a.transpose() * b).angle() * 180 / M_PI;
}

inline Eigen::Matrix3d ToEigen(const cv::Mat& m) {
  cv::Mat d;
  m.convertTo(d, CV_64F);
  Eigen::Matrix3d r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r(i, j) = d.at<double>(i, j);
  return r;
}

// Rays within cone_deg of the optical axis of the previous view; scene points
// 2 to 10 m away; current ray ~ R * X + t. Noise turns each current ray by a
// Gaussian angle of noise_deg (per axis); outliers get a random direction.
inline RayPairs MakeRays(int n, const Eigen::Matrix3d& R, const Eigen::Vector3d& t, double noise_deg,
                         double outlier_share, uint32_t seed, double cone_deg = 80) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uni(0, 1);
  std::normal_distribution<double> gauss(0, noise_deg * M_PI / 180);
  RayPairs out;
  const double cos_cone = std::cos(cone_deg * M_PI / 180);
  for (int i = 0; i < n; ++i) {
    const double z = cos_cone + (1 - cos_cone) * uni(rng);
    const double phi = 2 * M_PI * uni(rng);
    const double r = std::sqrt(1 - z * z);
    const Eigen::Vector3d p(r * std::cos(phi), r * std::sin(phi), z);
    const Eigen::Vector3d X = p * (2 + 8 * uni(rng));
    Eigen::Vector3d c = (R * X + t).normalized();
    const bool bad = uni(rng) < outlier_share;
    if (bad) {
      c = Eigen::Vector3d(gauss(rng) * 0 + uni(rng) - 0.5, uni(rng) - 0.5, 1.0).normalized();
    } else if (noise_deg > 0) {
      const Eigen::Vector3d w(gauss(rng), gauss(rng), gauss(rng));
      c = (Eigen::AngleAxisd(w.norm(), w.norm() > 0 ? w.normalized() : Eigen::Vector3d::UnitZ()) * c).normalized();
    }
    out.previous.emplace_back(float(p.x()), float(p.y()), float(p.z()));
    out.current.emplace_back(float(c.x()), float(c.y()), float(c.z()));
    out.outlier.push_back(bad);
  }
  return out;
}

}  // namespace test
}  // namespace visionstab
}  // namespace zor
