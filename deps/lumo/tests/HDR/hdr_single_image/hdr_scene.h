// A rendered scene of known radiance for the single-image HDR tests: an eight-stop gradient
// in three colours with textured patches, exposed through a 2.2 gamma with clipping.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace hdr_scene {

// Linear radiance (BGR, 0 to 1 at the brightest neutral point) of a w x h scene.
inline cv::Mat Radiance(int w, int h) {
  cv::Mat L(h, w, CV_32FC3);
  const cv::Vec3f tint[3] = {{1.0f, 1.0f, 1.0f}, {0.1f, 0.35f, 1.0f}, {1.0f, 0.4f, 0.08f}};
  for (int y = 0; y < h; ++y) {
    const cv::Vec3f& c = tint[std::min(2, y * 3 / h)];
    for (int x = 0; x < w; ++x) {
      float v = std::exp2(8.0f * float(x) / float(w - 1) - 8.0f);
      // Patches of fine texture every eighth of the width, in the middle of each band.
      const int band = h / 3, by = y % band;
      if ((x / (w / 16)) % 2 == 1 && by > band / 4 && by < band * 3 / 4)
        v *= 1.0f + 0.3f * std::sin(float(x) * 0.8f) * std::sin(float(y) * 0.8f);
      L.at<cv::Vec3f>(y, x) = c * v;
    }
  }
  return L;
}

// The scene exposed at ev stops as an 8-bit BGRA frame.
inline cv::Mat Expose(const cv::Mat& radiance, float ev) {
  cv::Mat out(radiance.size(), CV_8UC4);
  const float gain = 0.8f * std::exp2(ev);
  for (int y = 0; y < radiance.rows; ++y)
    for (int x = 0; x < radiance.cols; ++x) {
      const cv::Vec3f& L = radiance.at<cv::Vec3f>(y, x);
      cv::Vec4b& o = out.at<cv::Vec4b>(y, x);
      for (int c = 0; c < 3; ++c)
        o[c] = uchar(std::lround(255.0f * std::pow(std::min(1.0f, L[c] * gain), 1.0f / 2.2f)));
      o[3] = 255;
    }
  return out;
}

inline cv::Mat Luma(const cv::Mat& bgra) {
  cv::Mat g;
  cv::cvtColor(bgra, g, bgra.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
  return g;
}

// Pixels whose luma lies in the darkest or brightest share of the frame.
inline cv::Mat QuantileMask(const cv::Mat& luma, double share, bool darkest) {
  std::vector<uchar> v(luma.begin<uchar>(), luma.end<uchar>());
  const size_t k = size_t(double(v.size()) * (darkest ? share : 1.0 - share));
  std::nth_element(v.begin(), v.begin() + long(k), v.end());
  const uchar t = v[k];
  return darkest ? luma <= t : luma >= t;
}

// Hue in degrees of a BGR triple.
inline double Hue(double b, double g, double r) {
  double h = std::atan2(std::sqrt(3.0) * (g - b), 2.0 * r - g - b) * 180.0 / M_PI;
  return h < 0 ? h + 360.0 : h;
}

}  // namespace hdr_scene
