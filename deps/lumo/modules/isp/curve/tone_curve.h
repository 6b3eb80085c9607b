// sRGB display curve of 16-bit samples and its application into 8 bits.
#pragma once

#include <opencv2/core.hpp>

#include "lumo_error.h"
#include "lut.h"

namespace lumo {
namespace isp {

// max + 1 entries for the inputs 0 .. max, optionally through an S-curve. A negative max is refused
// (-10) and leaves the table as it was.
aError MakeGammaCurveSRGB(int max, LUT<unsigned char>& curve, bool s_curve);

// Every sample of a continuous CV_16U image becomes curve[min(sample, max_index)] in dst, created with
// the input's size and dst_type; dst_type must have the input's channel count.
template <typename T>
aError UseCurve(cv::InputArray src, cv::OutputArray dst, int dst_type, const LUT<T>& curve);
template <>
aError UseCurve<unsigned char>(cv::InputArray src, cv::OutputArray dst, int dst_type,
                               const LUT<unsigned char>& curve);

}  // namespace isp
}  // namespace lumo
