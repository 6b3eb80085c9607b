// Synthetic belt pairs: smoothed noise with a few edges, the right image the
// left one shifted by a known disparity per belt row.
#pragma once

#include <functional>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace belt_test {

constexpr int kMargin = 16;

// Texture of width + 2 * kMargin columns, the same for every seed.
inline cv::Mat Texture(int width, int height, uint64_t seed, double sigma = 1.2) {
  cv::RNG rng(seed);
  cv::Mat noise(height, width + 2 * kMargin, CV_8UC1);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::Mat smooth;
  cv::GaussianBlur(noise, smooth, cv::Size(0, 0), sigma);
  cv::normalize(smooth, smooth, 20, 235, cv::NORM_MINMAX);
  // Edges: bright and dark bars of random size.
  for (int i = 0; i < height / 40; ++i) {
    const int x = rng.uniform(0, smooth.cols - 6), y = rng.uniform(0, height - 10);
    // Height drawn before width: one fixed order of the draws on every compiler.
    const int h = rng.uniform(6, 30);
    const int w = rng.uniform(2, 6);
    const cv::Rect bar(x, y, w, h);
    smooth(bar & cv::Rect(0, 0, smooth.cols, smooth.rows)).setTo(rng.uniform(0, 2) ? 250 : 5);
  }
  return smooth;
}

// left(y, x) = tex(y, x + kMargin); right(y, x) = tex(y, x + kMargin - d(y)).
inline void MakeBelts(const cv::Mat& tex, int width, const std::function<int(int)>& disparity, cv::Mat& left,
                      cv::Mat& right) {
  left = tex(cv::Rect(kMargin, 0, width, tex.rows)).clone();
  right.create(tex.rows, width, CV_8UC1);
  for (int y = 0; y < tex.rows; ++y) tex.row(y).colRange(kMargin - disparity(y), kMargin - disparity(y) + width).copyTo(right.row(y));
}

// A two-level profile: top above the split row, bottom from it on.
inline std::function<int(int)> TwoLevels(int split, int top, int bottom) {
  return [=](int y) { return y < split ? top : bottom; };
}

}  // namespace belt_test
