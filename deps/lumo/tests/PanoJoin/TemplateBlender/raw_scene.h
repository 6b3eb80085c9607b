// Raw dual-fisheye frames of a known scene: the stitch scene rendered in linear 16-bit RGB, both
// lenses side by side, and mosaicked into a Bayer frame with the lenses stacked top and bottom.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>

#include "bayer.h"
#include "dng_image_params.h"
#include "stitch_scene.h"

namespace zor {
namespace stitcher {
namespace rawscene {

// Red, green, blue in channels 0, 1, 2; scene levels 0 .. 255 scaled to 0 .. white.
// lensGain scales lens 1's light (a darker lens for the colour adjustment); detail adds a grey
// texture of about 3-degree period over the smooth colours.
inline cv::Mat renderLinear(float white, float lensGain = 1.f, bool detail = false) {
  const scene::LensModel lens;
  const int cols = 2 * scene::kHalf, rows = scene::kHalf;
  cv::Mat frame(rows, cols, CV_16UC3, cv::Scalar::all(0));
  const double radius = 0.45 * scene::kHalf;
  const cv::Matx33d toWorld[2] = {scene::lensFrame(scene::kPose0, true).t(), scene::lensFrame(scene::kPose1, false).t()};
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      const int k = x < scene::kHalf ? 0 : 1;
      const double dx = x - (0.5 * scene::kHalf + k * scene::kHalf), dy = y - 0.5 * scene::kHalf;
      const double rho = std::hypot(dx, dy);
      if (rho > radius) continue;
      const double t = lens.angle(rho / radius) * CV_PI / 180, phi = std::atan2(dy, dx);
      const cv::Vec3d w(std::sin(t) * std::cos(phi), std::sin(t) * std::sin(phi), std::cos(t));
      const cv::Vec3d d = toWorld[k] * w;
      cv::Vec3f bgr = scene::sceneColour(d, k);
      if (detail) bgr += cv::Vec3f::all(static_cast<float>(45 * std::sin(70 * d[0]) * std::sin(83 * d[1] + 1) * std::cos(61 * d[2])));
      const float g = k == 1 ? lensGain : 1.f;
      cv::Vec3w& p = frame.at<cv::Vec3w>(y, x);
      for (int c = 0; c < 3; ++c) p[c] = cv::saturate_cast<uint16_t>(bgr[2 - c] * g * white / 255.f);
    }
  }
  return frame;
}

// Lens 0 (left half) above lens 1 (right half).
inline cv::Mat stack(const cv::Mat& sideBySide) {
  const int d = sideBySide.cols / 2;
  cv::Mat out;
  cv::vconcat(sideBySide.colRange(0, d), sideBySide.colRange(d, 2 * d), out);
  return out;
}

inline float blackOfColour(const lumo::DngImageParams& p, int colour) {
  const uint32_t code = lumo::isp::FilterCodeFromRawType(p.raw_type);
  for (int k = 0; k < 4; ++k) {
    if (static_cast<int>((code >> (2 * k)) & 3u) == colour) return p.black_level.val[k];
  }
  return 0.f;
}

// Photosite values whose development gives back the linear RGB image: each site holds its black
// level plus its colour's share of the range above that colour's black level. The development
// divides by the neutral over green and multiplies by the neutral again, so with a green neutral
// of 1 the colour gains cancel.
inline cv::Mat mosaic(const cv::Mat& rgb, const lumo::DngImageParams& p) {
  const uint32_t code = lumo::isp::FilterCodeFromRawType(p.raw_type);
  cv::Mat raw(rgb.size(), CV_16UC1);
  const float w = p.white_level;
  for (int y = 0; y < rgb.rows; ++y) {
    for (int x = 0; x < rgb.cols; ++x) {
      const int k = (y & 1) * 2 + (x & 1), c = lumo::isp::ColorAt(code, y, x);
      const float b = blackOfColour(p, c);
      const float v = p.black_level.val[k] + rgb.at<cv::Vec3w>(y, x)[c] * (w - b) / w;
      raw.at<uint16_t>(y, x) = cv::saturate_cast<uint16_t>(v);
    }
  }
  return raw;
}

constexpr float kWhite = 4095.f;

// The scene at white level 4095, made once.
inline const cv::Mat& linearFrame() {
  static const cv::Mat frame = renderLinear(kWhite);
  return frame;
}

inline double maxDiff(const cv::Mat& a, const cv::Mat& b) {
  double hi = 0;
  cv::minMaxLoc(cv::abs(a.reshape(1) - b.reshape(1)), nullptr, &hi);
  return hi;
}

// Sum of absolute differences of a against b where both lenses blend (alpha index 3).
inline double blendZoneError(const cv::Mat& a, const cv::Mat& b, const cv::Mat& alphaIndex) {
  double sum = 0;
  for (int y = 0; y < a.rows; ++y) {
    for (int x = 0; x < a.cols; ++x) {
      if (alphaIndex.at<uint8_t>(y, x) != 3) continue;
      for (int c = 0; c < 3; ++c) sum += std::abs(double(a.at<cv::Vec3w>(y, x)[c]) - b.at<cv::Vec3w>(y, x)[c]);
    }
  }
  return sum;
}

inline lumo::DngImageParams params(zor::RAWTYPE type, float white = 4095.f) {
  lumo::DngImageParams p;
  p.raw_type = type;
  p.white_level = white;
  p.black_level = cv::Matx22f(64, 60, 68, 72);
  p.as_shot_neutral = cv::Vec3f(2.f, 1.f, 1.5f);
  return p;
}

// PSNR (peak: white) of a against b over the pixels of both lens circles, inside 0.95 of the radius
// and away from the frame border.
inline double lensPsnr(const cv::Mat& a, const cv::Mat& b, float white) {
  const double radius = 0.95 * 0.45 * scene::kHalf;
  double se = 0;
  long n = 0;
  for (int y = 6; y < a.rows - 6; ++y) {
    for (int x = 6; x < a.cols - 6; ++x) {
      const int k = x < scene::kHalf ? 0 : 1;
      if (std::hypot(x - (0.5 * scene::kHalf + k * scene::kHalf), y - 0.5 * scene::kHalf) > radius) continue;
      for (int c = 0; c < 3; ++c) {
        const double e = double(a.at<cv::Vec3w>(y, x)[c]) - b.at<cv::Vec3w>(y, x)[c];
        se += e * e;
        ++n;
      }
    }
  }
  return 10 * std::log10(double(white) * white / std::max(se / std::max(n, 1L), 1e-12));
}

}  // namespace rawscene
}  // namespace stitcher
}  // namespace zor
