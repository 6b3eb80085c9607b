// The result of a vision-library call together with the log lines it wrote to stderr.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lumo_error.h"

namespace log_capture {

struct Logged {
  lumo::aError result;
  std::string log;
};

inline Logged Capture(const std::function<lumo::aError()>& fn) {
  testing::internal::CaptureStderr();
  lumo::aError r = fn();
  return {r, testing::internal::GetCapturedStderr()};
}

inline std::string CaptureLog(const std::function<void()>& fn) {
  testing::internal::CaptureStderr();
  fn();
  return testing::internal::GetCapturedStderr();
}

}  // namespace log_capture
