// Everything a call wrote to standard output and standard error.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace zor {
namespace stitcher {

inline std::string logged(const std::function<void()>& fn) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  fn();
  std::string out = testing::internal::GetCapturedStdout();
  return out + testing::internal::GetCapturedStderr();
}

}  // namespace stitcher
}  // namespace zor
