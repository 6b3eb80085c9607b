// Frame time base {1, N} for a frame rate: NTSC-like rates get their x1000
// base, others the whole rate times 1000.
#pragma once

namespace wrex {

int AChoosProresFrameRate(double fps);

}  // namespace wrex
