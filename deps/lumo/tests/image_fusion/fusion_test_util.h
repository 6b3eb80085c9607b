// Log capture and frame planes shared by the image fusion tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "llog.h"
#include "lumo_error.h"
#include "lumo_types.h"

namespace lumo {
namespace test {

struct Logged {
  aError result;
  std::string log;
};

inline Logged Capture(const std::function<aError()>& fn) {
  zor::log_to_stderr = true;
  testing::internal::CaptureStderr();
  aError r = fn();
  return {r, testing::internal::GetCapturedStderr()};
}

inline std::string CaptureLog(const std::function<void()>& fn) {
  zor::log_to_stderr = true;
  testing::internal::CaptureStderr();
  fn();
  return testing::internal::GetCapturedStderr();
}

inline std::string CaptureStdout(const std::function<void()>& fn) {
  testing::internal::CaptureStdout();
  fn();
  return testing::internal::GetCapturedStdout();
}

// Planes of a BGR image in a frame format (BT.601 limited range for the YUV forms).
inline std::vector<cv::Mat> FramePlanes(const cv::Mat& bgr, ePixelFormat format) {
  if (format == ePixelFormat::BGR24) return {bgr};
  cv::Mat i420;
  cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
  const int w = bgr.cols, h = bgr.rows;
  cv::Mat y = i420.rowRange(0, h).clone();
  cv::Mat u = cv::Mat(h / 2, w / 2, CV_8UC1, i420.ptr(h)).clone();
  cv::Mat v = cv::Mat(h / 2, w / 2, CV_8UC1, i420.ptr(h) + (w / 2) * (h / 2)).clone();
  if (format == ePixelFormat::YUV420) return {y, u, v};
  cv::Mat uv;
  cv::merge(std::vector<cv::Mat>{u, v}, uv);
  return {y, uv};
}

}  // namespace test
}  // namespace lumo
