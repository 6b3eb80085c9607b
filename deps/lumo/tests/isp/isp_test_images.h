// Test material of the raw tools: band-limited colour images and the Bayer mosaics sampled from them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "bayer.h"

namespace lumo {
namespace isp_test {

// Renders at four times the size and area-downscales, as a camera's optics band-limit the scene.
inline cv::Mat Downscaled(const cv::Mat& big, int width, int height) {
  cv::Mat out;
  cv::resize(big, out, cv::Size(width, height), 0, 0, cv::INTER_AREA);
  return out;
}

// A colour wheel with fine radial lines (8-bit BGR).
inline cv::Mat ColourWheel(int width, int height) {
  cv::Mat big(height * 4, width * 4, CV_8UC3);
  const double cx = big.cols / 2.0, cy = big.rows / 2.0;
  for (int y = 0; y < big.rows; ++y) {
    for (int x = 0; x < big.cols; ++x) {
      const double a = std::atan2(y - cy, x - cx);
      const double r = std::hypot(y - cy, x - cx) / std::hypot(cx, cy);
      const bool line = std::fmod(a + 4 * M_PI, M_PI / 48) < M_PI / 160;
      cv::Vec3b hsv(static_cast<uchar>((a + M_PI) / (2 * M_PI) * 179), static_cast<uchar>(std::min(255.0, 80 + 175 * r)),
                    line ? 40 : 230);
      big.at<cv::Vec3b>(y, x) = hsv;
    }
  }
  cv::cvtColor(big, big, cv::COLOR_HSV2BGR);
  return Downscaled(big, width, height);
}

// Channels as correlated as a natural scene's: the luminance of `bgr` under a smooth colour cast.
inline cv::Mat PhotoLike(const cv::Mat& bgr) {
  cv::Mat grey, out(bgr.size(), CV_8UC3);
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  for (int y = 0; y < bgr.rows; ++y) {
    for (int x = 0; x < bgr.cols; ++x) {
      const float v = grey.at<uchar>(y, x);
      const cv::Vec3f cast(0.8f + 0.2f * std::sin(x * 0.02f), 0.9f, 0.75f + 0.25f * std::cos(y * 0.03f));
      out.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(v * cast[0]), cv::saturate_cast<uchar>(v * cast[1]),
                                          cv::saturate_cast<uchar>(v * cast[2]));
    }
  }
  return out;
}

// A photo-like texture: smooth fields and a few edges under a colour cast, with sensor-like noise
// (mostly luminance, a little chroma).
inline cv::Mat NoisyTexture(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  cv::RNG cv_rng(seed);
  cv::Mat small(height / 8 + 2, width / 8 + 2, CV_8UC3);
  cv_rng.fill(small, cv::RNG::UNIFORM, 30, 220);
  cv::Mat big;
  cv::resize(small, big, cv::Size(width * 4, height * 4), 0, 0, cv::INTER_CUBIC);
  std::uniform_int_distribution<int> pos(0, width * 4 - 1), col(0, 255);
  for (int i = 0; i < 12; ++i) {
    cv::line(big, cv::Point(pos(rng), 0), cv::Point(pos(rng), height * 4 - 1), cv::Scalar(col(rng), col(rng), col(rng)),
             6);
  }
  big = PhotoLike(big);
  cv::Mat luma(big.size(), CV_32FC1), chroma(big.size(), CV_32FC3), noise;
  cv_rng.fill(luma, cv::RNG::NORMAL, 0, 16);
  cv_rng.fill(chroma, cv::RNG::NORMAL, 0, 3);
  cv::Mat luma3;
  cv::merge(std::vector<cv::Mat>{luma, luma, luma}, luma3);
  noise = luma3 + chroma;
  cv::Mat noisy;
  cv::Mat bigf;
  big.convertTo(bigf, CV_32FC3);
  cv::Mat(bigf + noise).convertTo(noisy, CV_8UC3);
  return Downscaled(noisy, width, height);
}

// One frame of one of Debian's ffmpeg test sources (8-bit BGR), empty when ffmpeg is missing.
inline cv::Mat FfmpegFrame(const std::string& source, int width, int height) {
  const int bw = width * 4, bh = height * 4;
  const std::string cmd = "ffmpeg -v error -f lavfi -i " + source + "=s=" + std::to_string(bw) + "x" +
                          std::to_string(bh) + " -frames:v 1 -pix_fmt bgr24 -f rawvideo - 2>/dev/null";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return cv::Mat();
  cv::Mat big(bh, bw, CV_8UC3);
  const size_t want = big.total() * 3;
  const size_t got = std::fread(big.data, 1, want, pipe);
  pclose(pipe);
  if (got != want) return cv::Mat();
  return Downscaled(big, width, height);
}

// 8-bit BGR to 16-bit (value * 257).
inline cv::Mat To16(const cv::Mat& bgr8) {
  cv::Mat out;
  bgr8.convertTo(out, CV_16UC3, 257.0);
  return out;
}

// Samples a 16-bit BGR image into a mosaic of the layout.
inline cv::Mat Mosaic(const cv::Mat& bgr16, zor::RAWTYPE type) {
  const uint32_t code = isp::FilterCodeFromRawType(type);
  cv::Mat m(bgr16.size(), CV_16UC1);
  for (int y = 0; y < m.rows; ++y) {
    for (int x = 0; x < m.cols; ++x) m.at<uint16_t>(y, x) = bgr16.at<cv::Vec3w>(y, x)[2 - isp::ColorAt(code, y, x)];
  }
  return m;
}

// Uniform noise in low .. high - 1.
inline cv::Mat RandomMosaic(int width, int height, unsigned seed, int low = 0, int high = 65536) {
  cv::Mat m(height, width, CV_16UC1);
  cv::RNG(seed).fill(m, cv::RNG::UNIFORM, low, high);
  return m;
}

// A mosaic whose red, green and blue samples are r, g and b.
inline cv::Mat ColourFlatMosaic(int width, int height, zor::RAWTYPE type, uint16_t r, uint16_t g, uint16_t b) {
  cv::Mat bgr(height, width, CV_16UC3, cv::Scalar(b, g, r));
  return Mosaic(bgr, type);
}

// Colour PSNR in 16-bit units, leaving out a border.
inline double Psnr16(const cv::Mat& a, const cv::Mat& b, int border) {
  const cv::Rect inner(border, border, a.cols - 2 * border, a.rows - 2 * border);
  cv::Mat da, db;
  a(inner).convertTo(da, CV_64FC3);
  b(inner).convertTo(db, CV_64FC3);
  cv::Mat diff = da - db;
  const cv::Scalar s = cv::sum(diff.mul(diff));
  const double mse = (s[0] + s[1] + s[2]) / (3.0 * inner.area());
  return mse <= 0 ? 200.0 : 10.0 * std::log10(65535.0 * 65535.0 / mse);
}

inline const std::vector<zor::RAWTYPE>& AllLayouts() {
  static const std::vector<zor::RAWTYPE> all = {zor::RAW_GRBG, zor::RAW_RGGB, zor::RAW_BGGR, zor::RAW_GBRG};
  return all;
}

// The error-level lines written while f runs.
template <typename F>
std::string LogOf(F&& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

}  // namespace isp_test
}  // namespace lumo
