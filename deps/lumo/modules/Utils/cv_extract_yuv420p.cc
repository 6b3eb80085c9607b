/*
 * Locates a plane by offset arithmetic and returns a header over the caller's memory, so the image
 * must outlive the view.
 */
#include "cv_extract_yuv420p.h"

#include "llog.h"

namespace lumo {

#define LUMO_VIEW_FAIL_IF(cond)                           \
  do {                                                    \
    if (cond) {                                           \
      LOG(3) << "lumo: " << __func__ << ": " << #cond;    \
      return cv::Mat();                                   \
    }                                                     \
  } while (0)

cv::Mat GetPanelinYUV420p(const cv::Mat& yuv_img, int panel) {
  LUMO_VIEW_FAIL_IF(yuv_img.empty());
  LUMO_VIEW_FAIL_IF(CV_8UC1 != yuv_img.type());
  LUMO_VIEW_FAIL_IF(0 > panel || 2 < panel);
  LUMO_VIEW_FAIL_IF(!yuv_img.isContinuous());
  LUMO_VIEW_FAIL_IF(0 != yuv_img.rows % 3);
  LUMO_VIEW_FAIL_IF(0 != yuv_img.cols % 2);
  const int H = yuv_img.rows * 2 / 3, W = yuv_img.cols;
  uchar* data = const_cast<uchar*>(yuv_img.data);
  if (panel == 0) return cv::Mat(H, W, CV_8UC1, data, size_t(W));
  // U follows Y, and V follows U: 12 rows of 8 columns give H = 8, with U at byte 64 and V at 64 +
  // 16 = 80, each 4 by 4.
  size_t offset = size_t(W) * H + (panel == 2 ? size_t(H / 2) * (W / 2) : 0);
  return cv::Mat(H / 2, W / 2, CV_8UC1, data + offset, size_t(W / 2));
}

}  // namespace lumo
