// A known scene rendered into two fisheye images with the tests' own lens model (the lens table's
// polynomial inverted by bisection, rotations of their own), and the score of a panorama against it.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "TemplateBlenderImpl.h"
#include "lens_table.h"
#include "legacy_offset.h"

namespace zor {
namespace stitcher {
namespace scene {

constexpr int kLensType = 11;  // a 200-degree lens
constexpr int kHalf = 500;     // each lens's half of the 1000 x 500 frame
constexpr int kMapW = 400, kMapH = 200;
inline const LensAngles kPose0{0, 0, 0}, kPose1{3, -2, 1.5};

// Colour seen by lens k in direction d.
using Scene = std::function<cv::Vec3f(const cv::Vec3d&, int)>;

// Smooth colours over the sphere.
inline cv::Vec3f sceneColour(const cv::Vec3d& d, int = 0) {
  return cv::Vec3f(static_cast<float>(128 + 60 * std::sin(1.7 * d[0] + 0.6) + 30 * std::cos(2.3 * d[1] - 0.4 * d[2])),
                   static_cast<float>(120 + 50 * std::cos(1.1 * d[2] + 2 * d[0]) + 35 * std::sin(2.9 * d[1])),
                   static_cast<float>(130 + 45 * std::sin(2.1 * d[1] + 1.4 * d[2]) + 40 * std::cos(1.3 * d[0] - 0.7)));
}

inline cv::Matx33d pitch(double deg) {
  const double a = deg * CV_PI / 180, c = std::cos(a), s = std::sin(a);
  return cv::Matx33d(c, 0, s, 0, 1, 0, -s, 0, c);
}
inline cv::Matx33d yaw(double deg) {
  const double a = deg * CV_PI / 180, c = std::cos(a), s = std::sin(a);
  return cv::Matx33d(c, -s, 0, s, c, 0, 0, 0, 1);
}
inline cv::Matx33d roll(double deg) {
  const double a = deg * CV_PI / 180, c = std::cos(a), s = std::sin(a);
  return cv::Matx33d(1, 0, 0, 0, c, -s, 0, s, c);
}

// World direction to the lens's own frame; lens 0 looks the other way.
inline cv::Matx33d lensFrame(const LensAngles& p, bool back) {
  cv::Matx33d r = pitch(p.pitch + 90) * yaw(p.yaw) * roll(p.roll);
  return back ? r * yaw(180) : r;
}

// Direction of template position (u, v).
inline cv::Vec3d gridDirection(double u, double v, int w, int h) {
  const double theta = v * CV_PI / (h - 1), phi = 2 * CV_PI - u * 2 * CV_PI / w;
  return cv::Vec3d(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta));
}

struct LensModel {
  std::vector<double> k;
  double halfFov = 0, top = 0;
  LensModel() {
    getLensDistortPoly(k, kLensType);
    halfFov = getLensFov(kLensType) / 2;
    top = h(halfFov);
  }
  double h(double t) const { return k[0] + t * (k[1] + t * (k[2] + t * (k[3] + t * k[4]))); }
  // Field angle of relative image height q in [0, 1], by bisection.
  double angle(double q) const {
    double lo = 0, hi = halfFov;
    for (int i = 0; i < 50; ++i) {
      const double mid = 0.5 * (lo + hi);
      (h(mid) / top < q ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
  }
};

// Both lens circles side by side in one frame. Pixel (x, y) holds the colour seen at coordinate
// (x, y) times step (2 for a half-size chroma plane).
inline cv::Mat renderFrame(const Scene& scene, int step, int type,
                    const std::function<cv::Vec3f(const cv::Vec3f&)>& pack) {
  const LensModel lens;
  const int cols = 2 * kHalf / step, rows = kHalf / step;
  cv::Mat frame(rows, cols, type, cv::Scalar::all(0));
  const double radius = 0.45 * kHalf;
  const cv::Matx33d toWorld[2] = {lensFrame(kPose0, true).t(), lensFrame(kPose1, false).t()};
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      const double px = x * step, py = y * step;
      const int k = px < kHalf ? 0 : 1;
      const double dx = px - (0.5 * kHalf + k * kHalf), dy = py - 0.5 * kHalf;
      const double rho = std::hypot(dx, dy);
      if (rho > radius) continue;
      const double t = lens.angle(rho / radius) * CV_PI / 180, phi = std::atan2(dy, dx);
      const cv::Vec3d w(std::sin(t) * std::cos(phi), std::sin(t) * std::sin(phi), std::cos(t));
      const cv::Vec3f c = pack(scene(toWorld[k] * w, k));
      uint8_t* px8 = frame.ptr<uint8_t>(y) + x * frame.channels();
      for (int ch = 0; ch < frame.channels(); ++ch) px8[ch] = cv::saturate_cast<uint8_t>(c[ch]);
    }
  }
  return frame;
}

// PSNR of out against the scene at each output pixel's direction, rows between 20 and 160 degrees,
// split into the seam band (both lenses weigh in) and the rest.
struct Score {
  double seam = 0, rest = 0, all = 0;
  double lens1Ratio = 0;  // mean out / scene where only lens 1 covers
};

inline Score score(const cv::Mat& out, const TemplateBlenderImpl& b, const Scene& scene,
            const std::function<cv::Vec3f(const cv::Vec3f&)>& pack) {
  const double sx = double(kMapW) / out.cols, sy = double(kMapH - 1) / (out.rows - 1);
  double se[2] = {0, 0}, seAll = 0, ratio = 0;
  long n[2] = {0, 0}, nRatio = 0;
  const int cn = out.channels();
  for (int y = 0; y < out.rows; ++y) {
    const double theta = y * sy * 180 / (kMapH - 1);
    if (theta < 20 || theta > 160) continue;
    for (int x = 0; x < out.cols; ++x) {
      const double u = x * sx, v = y * sy;
      const cv::Vec3f want = pack(scene(gridDirection(u, v, kMapW, kMapH), 0));
      const int bits = b.currentAlphaIndex.at<uint8_t>(static_cast<int>(v), static_cast<int>(u));
      const int band = bits == 3 ? 0 : 1;
      for (int c = 0; c < cn; ++c) {
        const double e = out.ptr<uint8_t>(y)[x * cn + c] - want[c];
        se[band] += e * e;
        ++n[band];
        if (bits == 2) {
          ratio += out.ptr<uint8_t>(y)[x * cn + c] / want[c];
          ++nRatio;
        }
      }
    }
  }
  auto psnr = [](double sum, long count) { return 10 * std::log10(255.0 * 255.0 / (sum / std::max(count, 1L))); };
  seAll = se[0] + se[1];
  Score s;
  s.seam = psnr(se[0], n[0]);
  s.rest = psnr(se[1], n[1]);
  s.all = psnr(seAll, n[0] + n[1]);
  s.lens1Ratio = ratio / std::max(nRatio, 1L);
  return s;
}

inline std::string stitchOffset() { return legacyOffset(kLensType, 12, kPose0, kPose1, kHalf, kHalf); }

inline cv::Vec3f asBgr(const cv::Vec3f& c) { return c; }
inline cv::Vec3f lumaOnly(const cv::Vec3f& c) { return cv::Vec3f(c[0], 0, 0); }
inline cv::Vec3f chroma(const cv::Vec3f& c) { return cv::Vec3f(c[1], c[2], 0); }

}  // namespace scene
}  // namespace stitcher
}  // namespace zor
