// Folding a widened equirectangular image back to twice its height in columns.
#include <algorithm>

#include "image_fusion_base.h"

namespace lumo {

void ImageFusionBase::FuseLeftAndRightSide(const cv::Mat src, cv::Mat& dst) {
  FuseLeftAndRightSide(src, dst, 0, src.rows - 1);
}

void ImageFusionBase::FuseLeftAndRightSide(cv::Mat& image) {
  FuseLeftAndRightSide(image, image, 0, image.rows - 1);
}

// The e columns on either side repeat the image's opposite end, so the right margin is blended
// into the first e central columns and the left margin into the last e. Rows outside the clamped
// first_row..last_row still reach dst, cropped but unblended.
void ImageFusionBase::FuseLeftAndRightSide(const cv::Mat src, cv::Mat& dst, int first_row, int last_row) {
  const int H = src.rows;
  const int e = (src.cols - 2 * H) / 2;
  // Region checks of OpenCV refuse images narrower than 2H; the seams blend e columns of the central part.
  CV_Assert(e <= 2 * H);
  // Deep copies let dst be the same image as src, as in the in-place overload.
  cv::Mat L = src(cv::Rect(0, 0, e, H)).clone();
  cv::Mat R = src(cv::Rect(src.cols - e, 0, e, H)).clone();
  cv::Mat M = src(cv::Rect(e, 0, 2 * H, H)).clone();
  first_row = std::max(first_row, 0);
  last_row = std::min(last_row, H - 1);
  if (first_row <= last_row && e >= 1) {
    const int cn = src.channels();
    const int W = 2 * H;
    for (int y = first_row; y <= last_row; ++y) {
      uchar* m = M.ptr<uchar>(y);
      const uchar* r = R.ptr<uchar>(y);
      for (int j = 0; j < e; ++j) {
        // Central weight grows inward from the seam: for e = 4 it is 0.5, 0.625, 0.75, 0.875, the
        // margin supplying the rest.
        const float w = float(j) / float(2 * e) + 0.5f;
        for (int c = 0; c < cn; ++c)
          m[j * cn + c] = uchar(w * float(m[j * cn + c]) + (1.0f - w) * float(r[j * cn + c]));
      }
    }
    for (int y = first_row; y <= last_row; ++y) {
      uchar* m = M.ptr<uchar>(y);
      const uchar* l = L.ptr<uchar>(y);
      for (int j = W - e; j < W; ++j) {
        // Falls towards the seam instead: 1, 0.875, 0.75, 0.625 for e = 4.
        const float w = 1.0f - float(j - (W - e)) / float(2 * e);
        const int k = j - (W - e);
        for (int c = 0; c < cn; ++c)
          m[j * cn + c] = uchar(w * float(m[j * cn + c]) + (1.0f - w) * float(l[k * cn + c]));
      }
    }
  }
  dst = M;
}

}  // namespace lumo
