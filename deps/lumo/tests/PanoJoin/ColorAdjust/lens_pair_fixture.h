// A synthetic dual-fisheye camera: equidistant lenses on +x (lens 0) and -x
// (lens 1), a smooth textured scene, the panorama direction map, per-lens
// maps and seam alphas.
#pragma once

#include <cmath>
#include <vector>

#include <opencv2/core.hpp>

namespace colortest {

struct LensPair {
  int W = 128, H = 64;  // panorama
  int S = 96;           // square fisheye image
  double fov = 200 * M_PI / 180;
  cv::Mat sphere;                  // CV_32FC3 directions
  std::vector<cv::Mat> maps;       // CV_32FC2, normalised fisheye positions
  std::vector<cv::Mat> alphas;     // CV_32FC1

  LensPair() {
    sphere.create(H, W, CV_32FC3);
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) sphere.at<cv::Vec3f>(y, x) = Direction(x, y);
    }
    for (int lens = 0; lens < 2; ++lens) {
      cv::Mat map(H, W, CV_32FC2, cv::Scalar(0, 0)), alpha(H, W, CV_32FC1);
      for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
          const cv::Vec3f d = sphere.at<cv::Vec3f>(y, x);
          cv::Vec2f p;
          if (Project(lens, d, p)) map.at<cv::Vec2f>(y, x) = cv::Vec2f(p[0] / S, p[1] / S);
          // Seam band of +-10 degrees around x = 0.
          const float s = lens == 0 ? d[0] : -d[0];
          alpha.at<float>(y, x) = std::min(1.f, std::max(0.f, (s + 0.17f) / 0.34f));
        }
      }
      maps.push_back(map);
      alphas.push_back(alpha);
    }
  }

  cv::Vec3f Direction(int x, int y) const {
    const double theta = y * M_PI / (H - 1), phi = 2 * M_PI - x * 2 * M_PI / W;
    return cv::Vec3f(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta));
  }

  // Lens frames: axis, and two image axes.
  static cv::Vec3d Axis(int lens) { return lens == 0 ? cv::Vec3d(1, 0, 0) : cv::Vec3d(-1, 0, 0); }
  static cv::Vec3d Right(int lens) { return lens == 0 ? cv::Vec3d(0, 1, 0) : cv::Vec3d(0, -1, 0); }
  static cv::Vec3d Down() { return cv::Vec3d(0, 0, -1); }

  double Radius() const { return S / 2.0 - 1; }

  bool Project(int lens, const cv::Vec3f& d, cv::Vec2f& p) const {
    const cv::Vec3d v(d[0], d[1], d[2]);
    const double theta = std::acos(std::max(-1.0, std::min(1.0, v.dot(Axis(lens)))));
    if (theta >= fov / 2) return false;
    const double psi = std::atan2(v.dot(Down()), v.dot(Right(lens)));
    const double r = theta / (fov / 2) * Radius();
    p = cv::Vec2f(static_cast<float>(S / 2.0 + r * std::cos(psi)), static_cast<float>(S / 2.0 + r * std::sin(psi)));
    return true;
  }

  cv::Vec3d Unproject(int lens, double u, double v) const {
    const double dx = u - S / 2.0, dy = v - S / 2.0;
    const double theta = std::sqrt(dx * dx + dy * dy) / Radius() * (fov / 2), psi = std::atan2(dy, dx);
    return std::cos(theta) * Axis(lens) + std::sin(theta) * (std::cos(psi) * Right(lens) + std::sin(psi) * Down());
  }

  // Smooth texture of a direction, per channel, around 0.5 (0..1).
  static cv::Vec3d Scene(const cv::Vec3d& d) {
    return cv::Vec3d(0.5 + 0.25 * std::sin(3 * d[1] + 2 * d[2]), 0.5 + 0.2 * std::cos(2 * d[1] - 3 * d[2]),
                     0.45 + 0.2 * std::sin(4 * d[2]) * std::cos(d[1]));
  }

  // The lens's fisheye image of the scene times per-channel gains.
  cv::Mat Image(int lens, int type, double scale, cv::Vec3d gains) const {
    cv::Mat img = cv::Mat::zeros(S, S, type);
    for (int v = 0; v < S; ++v) {
      for (int u = 0; u < S; ++u) {
        const cv::Vec3d c = Scene(Unproject(lens, u, v));
        if (type == CV_8UC3) {
          for (int k = 0; k < 3; ++k) img.at<cv::Vec3b>(v, u)[k] = cv::saturate_cast<uint8_t>(c[k] * scale * gains[k]);
        } else {
          for (int k = 0; k < 3; ++k) img.at<cv::Vec3w>(v, u)[k] = cv::saturate_cast<uint16_t>(c[k] * scale * gains[k]);
        }
      }
    }
    return img;
  }
};

}  // namespace colortest
