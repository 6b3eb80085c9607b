// Images made by the colour converters' tests.
#pragma once

#include <opencv2/core.hpp>

namespace lumo {
namespace cvt_test {

// Uniform noise over the whole byte range; seeded.
inline cv::Mat RandomImage(int rows, int cols, int type, unsigned seed) {
  cv::Mat m(rows, cols, type);
  cv::RNG rng(seed);
  rng.fill(m, cv::RNG::UNIFORM, 0, 256);
  return m;
}

}  // namespace cvt_test
}  // namespace lumo
