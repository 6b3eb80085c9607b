// Fast guided filter: local linear coefficients on an image subsampled by s, applied at full size.
#pragma once

#include <opencv2/core.hpp>

#include "lumo_error.h"

namespace lumo {
namespace isp {

// 8-bit, 16-bit or float images of one or three channels, each channel guided by the guide's same
// channel. r: radius at full size; eps for values in 0 .. 1; range: the largest value of 16-bit data.
// dst may be src (in place).
aError GuidedFilter(cv::InputArray guide, cv::InputArray src, cv::OutputArray dst, int r, double eps, int s,
                    int range);

namespace guided {

aError GuidedFilterMonoSelf(const cv::Mat& src, cv::Mat& dst, int r, double eps, int s, int range);
aError GuidedFilterMono(const cv::Mat& guide, const cv::Mat& src, cv::Mat& dst, int r, double eps, int s,
                        int range);

// out = a * guide + b element by element (elements_per_row = columns * channels), rows in parallel.
template <typename T>
void GuideFinalOutput(cv::Mat& out, const cv::Mat& guide, const cv::Mat& a, const cv::Mat& b, int elements_per_row,
                      int rows);

}  // namespace guided
}  // namespace isp
}  // namespace lumo
