// Two lens centres a baseline apart look at one textured sphere round the camera: a far sphere
// gives frames without parallax, a near one a known disparity across the seam.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include <opencv2/core.hpp>

#include "stitch_scene.h"

namespace zor {
namespace stitcher {
namespace parallax {

constexpr float kBaseline = 0.03f;

// Value noise over directions: a random lattice, trilinear, two octaves.
class Texture {
 public:
  Texture() : values_(kN * kN * kN) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    for (float& v : values_) v = u(gen);
  }
  float operator()(const cv::Vec3d& d) const { return 40.f + 110.f * at(d, 1.0) + 65.f * at(d, 2.3); }

 private:
  static constexpr int kN = 64;
  float at(const cv::Vec3d& d, double scale) const {
    double p[3];
    int i[3];
    double f[3];
    for (int k = 0; k < 3; ++k) {
      p[k] = (d[k] * scale * 0.5 + 0.5 + 3) * (kN / 4);
      i[k] = static_cast<int>(std::floor(p[k]));
      f[k] = p[k] - i[k];
    }
    double s = 0;
    for (int c = 0; c < 8; ++c) {
      double w = 1;
      int idx = 0;
      for (int k = 0; k < 3; ++k) {
        const int bit = (c >> k) & 1;
        w *= bit ? f[k] : 1 - f[k];
        idx = idx * kN + ((i[k] + bit) % kN + kN) % kN;
      }
      s += w * values_[idx];
    }
    return static_cast<float>(s);
  }
  std::vector<float> values_;
};

// World rays of every frame pixel (both lenses side by side, back to back), made once.
struct Rig {
  cv::Mat rays;    // CV_32FC3, zero outside the circles
  cv::Mat lens;    // CV_8UC1: 0, 1, or 255 outside
  cv::Vec3d centre[2];
  Rig() : rays(scene::kHalf, 2 * scene::kHalf, CV_32FC3, cv::Scalar::all(0)),
          lens(scene::kHalf, 2 * scene::kHalf, CV_8UC1, cv::Scalar(255)) {
    const scene::LensModel model;
    const cv::Matx33d toWorld[2] = {scene::lensFrame({0, 0, 0}, true).t(), scene::lensFrame({0, 0, 0}, false).t()};
    for (int k = 0; k < 2; ++k) centre[k] = 0.5 * kBaseline * (toWorld[k] * cv::Vec3d(0, 0, 1));
    const double radius = 0.45 * scene::kHalf;
    cv::parallel_for_(cv::Range(0, rays.rows), [&](const cv::Range& r) {
      for (int y = r.start; y < r.end; ++y) {
        for (int x = 0; x < rays.cols; ++x) {
          const int k = x < scene::kHalf ? 0 : 1;
          const double dx = x - (0.5 * scene::kHalf + k * scene::kHalf), dy = y - 0.5 * scene::kHalf;
          const double rho = std::hypot(dx, dy);
          if (rho > radius) continue;
          const double t = model.angle(rho / radius) * CV_PI / 180, phi = std::atan2(dy, dx);
          const cv::Vec3d w = toWorld[k] * cv::Vec3d(std::sin(t) * std::cos(phi), std::sin(t) * std::sin(phi), std::cos(t));
          rays.at<cv::Vec3f>(y, x) = cv::Vec3f(w);
          lens.at<uint8_t>(y, x) = static_cast<uint8_t>(k);
        }
      }
    });
  }

  // Grey frame of the textured sphere of the given radius, turned about the vertical axis.
  cv::Mat frame(const Texture& tex, double distance, double spinDegrees = 0) const {
    const double a = spinDegrees * CV_PI / 180;
    const cv::Matx33d spin(std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1);
    cv::Mat out(rays.size(), CV_8UC1, cv::Scalar(0));
    cv::parallel_for_(cv::Range(0, rays.rows), [&](const cv::Range& r) {
      for (int y = r.start; y < r.end; ++y) {
        for (int x = 0; x < rays.cols; ++x) {
          const int k = lens.at<uint8_t>(y, x);
          if (k > 1) continue;
          const cv::Vec3d w(rays.at<cv::Vec3f>(y, x));
          const cv::Vec3d& c = centre[k];
          const double cw = c.dot(w), t = -cw + std::sqrt(cw * cw - c.dot(c) + distance * distance);
          const cv::Vec3d p = c + t * w;
          out.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(tex(spin * (p / cv::norm(p))));
        }
      }
    });
    return out;
  }
};

// Disparity across the seam in belt pixels at rho belt pixels per radian.
inline double predictedDisparity(double distance, double rho) {
  return rho * 2 * std::atan(0.5 * kBaseline / distance);
}

}  // namespace parallax
}  // namespace stitcher
}  // namespace zor
