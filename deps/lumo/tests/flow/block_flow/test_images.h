// Images made by the block-search tests: smoothed seeded noise with a few hard edges.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>

namespace lumo {
namespace block_flow_test {

inline cv::Mat Texture(int width, int height, unsigned seed) {
  cv::Mat noise(height, width, CV_8UC1);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> value(0, 255);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) noise.at<unsigned char>(y, x) = static_cast<unsigned char>(value(rng));
  cv::Mat image;
  cv::GaussianBlur(noise, image, cv::Size(0, 0), 1.5);
  cv::normalize(image, image, 40, 200, cv::NORM_MINMAX);
  // Edges: rectangles lifted or lowered by up to 50, still textured inside.
  for (int i = 0; i < 6; ++i) {
    const cv::Rect r = cv::Rect(value(rng) * width / 256, value(rng) * height / 256, width / 6, height / 6) &
                       cv::Rect(0, 0, width, height);
    cv::Mat area = image(r);
    area.convertTo(area, CV_8UC1, 1.0, value(rng) * 100 / 255 - 50);
  }
  return image;
}

// Crop of `canvas` at (x, y), of width x height.
inline cv::Mat Crop(const cv::Mat& canvas, int x, int y, int width, int height) {
  return canvas(cv::Rect(x, y, width, height)).clone();
}

// The error-level log text written while `f` runs.
inline std::string LogOf(const std::function<void()>& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

}  // namespace block_flow_test
}  // namespace lumo
