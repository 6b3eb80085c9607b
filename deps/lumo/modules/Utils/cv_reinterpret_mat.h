// Header-only reinterpretation of a matrix's pixels as four-channel 8-bit elements.
#pragma once

#include <opencv2/core.hpp>

namespace lumo {

// A header over src's pixels with CV_8UC4 elements (same rows and row step); empty,
// after an error line, when the row bytes cannot be regrouped so.
cv::Mat ReinterpretCVMat(const cv::Mat& src);

}  // namespace lumo
