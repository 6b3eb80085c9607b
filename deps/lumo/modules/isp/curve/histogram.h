// Sparse histogram of 8-bit or 16-bit images and the percentile walk over it.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>

#include "lumo_error.h"
#include "lut.h"

namespace lumo {
namespace isp {

// Counts every step-th sample of every step-th row. 8-bit images get 256 bins; 16-bit ones
// (max_value >> shift) + 1 bins, at most 8192 + 1.
aError MakeHistogram(cv::InputArray src, uint16_t max_value, LUT<unsigned int>& hist, int step);

// The bin at which a walk from the top bin down has collected fraction * total + 1 counts; covered
// (when not null) gets the collected share. The walk stops at bin 0.
int UpperBound(const LUT<unsigned int>& hist, float fraction, float* covered);

}  // namespace isp
}  // namespace lumo
