/*
 * Regroups row bytes into four-byte pixels without copying; unless src is already CV_8UC4, the
 * result does not keep src's memory alive.
 */
#include "cv_reinterpret_mat.h"

#include "llog.h"

namespace lumo {

cv::Mat ReinterpretCVMat(const cv::Mat& src) {
  if (src.type() == CV_8UC4) return src;
  const size_t src_elem_size = src.elemSize();
  const size_t dst_elem_size = 4;
  if (src_elem_size == 0 ||
      (0 != (src_elem_size % dst_elem_size) && 0 != (dst_elem_size % src_elem_size))) {
    LOG(3) << "lumo: " << __func__ << ": "
           << "0 != (src_elem_size % dst_elem_size) && 0 != (dst_elem_size % src_elem_size)";
    return cv::Mat();
  }
  const size_t src_row_size = src_elem_size * size_t(src.cols);
  // Six two-byte columns make 12 bytes and 3 new columns; five make 10 bytes, of which 2 columns
  // cover only 8, so they are refused.
  const size_t dst_cols = src_row_size / dst_elem_size;
  if (dst_cols * dst_elem_size != src_row_size) {
    LOG(3) << "lumo: " << __func__ << ": " << "dst_cols * dst_elem_size != src_row_size";
    return cv::Mat();
  }
  return cv::Mat(src.rows, int(dst_cols), CV_8UC4, src.data, src.step[0]);
}

}  // namespace lumo
