// Frame rates snapped to what encoders and muxers need: NTSC-like rates
// become N/1001, others the rate in thousandths over 1000.
#pragma once

extern "C" {
#include <libavutil/rational.h>
}

namespace wrex {

// 29.97 -> 30000/1001, 29.976 -> 30000/1001, 30 -> 30000/1000, 12.5 -> 12500/1000.
AVRational AChoosProresFrameRateRational(double fps);
// The denominator N of a clip's frame time base {1, N}: the snapped rate's numerator.
int AChoosProresFrameRate(double fps);

}  // namespace wrex
