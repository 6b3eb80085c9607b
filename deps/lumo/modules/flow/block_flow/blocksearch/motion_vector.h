// Records in which motion vectors travel through the block motion search.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

namespace lumo {
namespace block_flow {

// One block's vector, in 1/pel pixel of its level, and its matching cost (-1: initial global vector).
struct MotionVector {
  int32_t x = 0;
  int32_t y = 0;
  int32_t sad = 0;
};

// Given vectors of a previous analysis with their grid geometry.
struct Motions {
  Motions() = default;
  // Copies a CV_32SC3 vector matrix; any other matrix is logged and leaves `vectors` empty.
  Motions(const cv::Mat& matrix, int pel, int block_width, int block_height, int overlap_x, int overlap_y);

  int pel = 0;
  int blocks_x = 0;
  int blocks_y = 0;
  int block_width = 0;
  int block_height = 0;
  int overlap_x = 0;
  int overlap_y = 0;
  std::vector<MotionVector> vectors;  // blocks_x * blocks_y, row-major
};

}  // namespace block_flow
}  // namespace lumo
