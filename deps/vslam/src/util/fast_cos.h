#pragma once

namespace vslam {
namespace util {

// Single-precision polynomial cosine; coarse near 0 (fast_cos(1 degree) = 0.99925208).
float fast_cos(float angle);

} // namespace util
} // namespace vslam
