/*
 * Turns a three-channel integer matrix into a row-major list of vectors, reading the channels as
 * x, y and sad.
 */
#include "llog.h"
#include "motion_vector.h"

namespace lumo {
namespace block_flow {

Motions::Motions(const cv::Mat& matrix, int pel, int block_width, int block_height, int overlap_x, int overlap_y)
    : pel(pel),
      blocks_x(matrix.cols),
      blocks_y(matrix.rows),
      block_width(block_width),
      block_height(block_height),
      overlap_x(overlap_x),
      overlap_y(overlap_y) {
  // The grid counts were already taken from the matrix, so after a rejection they may be non-zero;
  // test `vectors` for emptiness instead.
  if (!matrix.data || matrix.total() == 0 || matrix.dims == 0 || matrix.type() != CV_32SC3) {
    LOG(3) << "motions input flow is empty or type error";
    return;
  }
  vectors.reserve(static_cast<size_t>(blocks_x) * blocks_y);
  for (int r = 0; r < blocks_y; ++r) {
    const cv::Vec3i* row = matrix.ptr<cv::Vec3i>(r);
    for (int c = 0; c < blocks_x; ++c) vectors.push_back({row[c][0], row[c][1], row[c][2]});
  }
}

}  // namespace block_flow
}  // namespace lumo
