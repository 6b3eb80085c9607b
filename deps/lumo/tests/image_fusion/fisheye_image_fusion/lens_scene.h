// A dual-fisheye rig of the tests' own: one textured scene seen by two
// equidistant 200-degree lenses looking along +X (left) and -X (right), and
// the fisheye-to-sphere maps of that rig.
#pragma once

#include <cmath>
#include <opencv2/core.hpp>

namespace lumo {
namespace test {

constexpr double kLensFov = 200.0 * CV_PI / 180.0;

inline cv::Vec3d SceneColour(const cv::Vec3d& d) {
  const double b = 120 + 55 * std::sin(3 * d[0] + 1) * std::cos(2 * d[1]) + 25 * std::sin(9 * d[2] + 4 * d[0]);
  const double g = 115 + 50 * std::cos(2 * d[2] - d[1]) + 20 * std::sin(7 * d[1] + 3 * d[2]);
  const double r = 125 + 45 * std::sin(4 * d[1] + 2 * d[2]) * std::cos(d[0]) + 22 * std::cos(8 * d[0] - 5 * d[2]);
  return cv::Vec3d(b, g, r);
}

struct Lens {
  cv::Vec3d forward, right, up;
};

inline Lens LeftLens() { return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; }
inline Lens RightLens() { return {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}; }

// Panorama pixel (row i, column j) of a w x h equirectangular image.
inline cv::Vec3d PanoDirection(int i, int j, int w, int h) {
  const double theta = double(i) * CV_PI / double(h - 1), phi = double(j) * 2 * CV_PI / double(w);
  return cv::Vec3d(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
}

// Normalised lens position of a direction, (-1, -1) outside the lens's field.
inline cv::Vec2f LensPosition(const Lens& lens, const cv::Vec3d& d) {
  const double alpha = std::acos(std::max(-1.0, std::min(1.0, d.dot(lens.forward))));
  if (alpha > kLensFov / 2) return cv::Vec2f(-1, -1);
  const double beta = std::atan2(d.dot(lens.up), d.dot(lens.right));
  const double rho = alpha / (kLensFov / 2) * 0.5;
  return cv::Vec2f(float(0.5 + rho * std::cos(beta)), float(0.5 - rho * std::sin(beta)));
}

// Fisheye-to-sphere map of one lens; x_offset and x_scale place the lens in a wider frame.
inline cv::Mat FisheyeToSphereMap(const Lens& lens, int w, int h, float x_offset = 0, float x_scale = 1) {
  cv::Mat map(h, w, CV_32FC2);
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j) {
      cv::Vec2f p = LensPosition(lens, PanoDirection(i, j, w, h));
      if (p[0] >= 0) p[0] = x_offset + p[0] * x_scale;
      map.at<cv::Vec2f>(i, j) = p;
    }
  return map;
}

// The lens's image of the scene (size x size, BGR), each channel scaled by gain.
inline cv::Mat RenderLens(const Lens& lens, int size, cv::Vec3d gain = {1, 1, 1}) {
  cv::Mat img(size, size, CV_8UC3, cv::Scalar::all(0));
  for (int v = 0; v < size; ++v)
    for (int u = 0; u < size; ++u) {
      const double x = (u + 0.5) / size - 0.5, y = 0.5 - (v + 0.5) / size;
      const double rho = std::hypot(x, y);
      if (rho > 0.5) continue;
      const double alpha = rho / 0.5 * kLensFov / 2, beta = std::atan2(y, x);
      const cv::Vec3d d = std::cos(alpha) * lens.forward +
                          std::sin(alpha) * (std::cos(beta) * lens.right + std::sin(beta) * lens.up);
      const cv::Vec3d c = SceneColour(d);
      cv::Vec3b& px = img.at<cv::Vec3b>(v, u);
      for (int k = 0; k < 3; ++k) px[k] = cv::saturate_cast<uchar>(c[k] * gain[k]);
    }
  return img;
}

}  // namespace test
}  // namespace lumo
