// Precondition failures of the flow engines: OpenCV's assertion error (-215)
// with the condition text, raised from the engine's calc.
#pragma once

#include <opencv2/core.hpp>

#define LUMO_FLOW_CHECK(cond) \
  do { \
    if (!(cond)) cv::error(cv::Error::StsAssert, #cond, "calc", __FILE__, __LINE__); \
  } while (0)

#define LUMO_FLOW_SIZE_ERROR() \
  cv::error(cv::Error::StsBadSize, "The input image must have either width or height >= 12", "calc", __FILE__, \
            __LINE__)
