// Image pairs with known flow for the flow engines' tests and benchmarks.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>

namespace flow_fixtures {

// Smoothed noise at two scales plus a few hard-edged shapes; seeded.
inline cv::Mat TexturedImage(cv::Size size, uint64_t seed) {
  cv::RNG rng(seed);
  cv::Mat coarse(size, CV_32F), fine(size, CV_32F);
  rng.fill(coarse, cv::RNG::UNIFORM, 0, 255);
  rng.fill(fine, cv::RNG::UNIFORM, 0, 255);
  cv::GaussianBlur(coarse, coarse, cv::Size(0, 0), 6.0);
  cv::GaussianBlur(fine, fine, cv::Size(0, 0), 1.5);
  cv::Mat img = (coarse - 127.5f) * 6.0f + (fine - 127.5f) * 2.5f + 128.0f;
  for (int k = 0; k < 12; ++k) {
    cv::Point a(rng.uniform(0, size.width), rng.uniform(0, size.height));
    cv::Point b = a + cv::Point(rng.uniform(8, 40), rng.uniform(8, 40));
    cv::rectangle(img, a, b, cv::Scalar(rng.uniform(20, 235)), cv::FILLED);
  }
  cv::GaussianBlur(img, img, cv::Size(3, 3), 0.8);
  cv::Mat out;
  img.convertTo(out, CV_8U);
  return out;
}

// Backward map m(q) = q + g(q): I1(q) = I0(m(q)).
using Offset = std::function<cv::Point2f(float x, float y)>;

struct Pair {
  cv::Mat I0, I1, truth;  // truth: flow from I0 to I1, CV_32FC2
};

inline Pair Warp(const cv::Mat& I0, const Offset& g) {
  Pair pr;
  pr.I0 = I0;
  cv::Mat map(I0.size(), CV_32FC2);
  for (int y = 0; y < I0.rows; ++y)
    for (int x = 0; x < I0.cols; ++x) {
      cv::Point2f o = g(float(x), float(y));
      map.at<cv::Vec2f>(y, x) = cv::Vec2f(x + o.x, y + o.y);
    }
  cv::remap(I0, pr.I1, map, cv::noArray(), cv::INTER_CUBIC, cv::BORDER_REFLECT_101);
  // Forward flow F at x solves m(x + F) = x: F = -g(x + F), by fixed-point steps.
  pr.truth.create(I0.size(), CV_32FC2);
  for (int y = 0; y < I0.rows; ++y)
    for (int x = 0; x < I0.cols; ++x) {
      cv::Point2f F(0, 0);
      for (int it = 0; it < 30; ++it) {
        cv::Point2f o = g(x + F.x, y + F.y);
        F = cv::Point2f(-o.x, -o.y);
      }
      pr.truth.at<cv::Vec2f>(y, x) = cv::Vec2f(F.x, F.y);
    }
  return pr;
}

inline Offset Translation(float u, float v) {
  return [=](float, float) { return cv::Point2f(-u, -v); };
}

inline Offset Rotation(cv::Size s, float degrees) {
  const float cx = s.width * 0.5f, cy = s.height * 0.5f, a = degrees * float(CV_PI) / 180.f;
  const float c = std::cos(a), sn = std::sin(a);
  return [=](float x, float y) {
    float dx = x - cx, dy = y - cy;  // inverse rotation of q about the centre
    return cv::Point2f(c * dx + sn * dy + cx - x, -sn * dx + c * dy + cy - y);
  };
}

inline Offset Zoom(cv::Size s, float factor) {
  const float cx = s.width * 0.5f, cy = s.height * 0.5f;
  return [=](float x, float y) { return cv::Point2f((x - cx) / factor + cx - x, (y - cy) / factor + cy - y); };
}

inline Offset Sinusoid(cv::Size s, float amplitude) {
  return [=](float x, float y) {
    return cv::Point2f(amplitude * std::sin(2 * float(CV_PI) * y / s.height),
                       0.5f * amplitude * std::cos(2 * float(CV_PI) * x / s.width));
  };
}

// Horizontal disparity that grows with the row, as in a lens overlap belt.
inline Offset Belt(cv::Size s, float top, float bottom) {
  return [=](float, float y) { return cv::Point2f(-(top + (bottom - top) * y / (s.height - 1)), 0.f); };
}

// Mean endpoint error inside a margin of the borders.
inline double Epe(const cv::Mat& flow, const cv::Mat& truth, int margin) {
  double sum = 0;
  int n = 0;
  for (int y = margin; y < flow.rows - margin; ++y)
    for (int x = margin; x < flow.cols - margin; ++x) {
      cv::Vec2f d = flow.at<cv::Vec2f>(y, x) - truth.at<cv::Vec2f>(y, x);
      sum += std::sqrt(d[0] * d[0] + d[1] * d[1]);
      ++n;
    }
  return n ? sum / n : 0.0;
}

}  // namespace flow_fixtures
