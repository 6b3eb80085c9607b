// Gain maps from lens and fused images, and their shaping toward gain 1.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>

#include "image_fusion_base.h"

namespace lumo {

namespace {

// Rows are read over the first lens image's width: every image must share its shape.
void CheckSameShape(const cv::Mat& first, const cv::Mat& second, const cv::Mat& first_fused,
                    const cv::Mat& second_fused) {
  // The row loops use raw pointers and one common length, so a mismatch would read outside a
  // buffer.
  CV_Assert(first.depth() == CV_8U && first.size() == second.size() && first.size() == first_fused.size() &&
            first.size() == second_fused.size());
  CV_Assert(first.type() == second.type() && first.type() == first_fused.type() && first.type() == second_fused.type());
}

void PrepareMap(const cv::Mat& fused, cv::Mat& map) {
  const int type = CV_32FC(fused.channels());
  // A map that already fits keeps its old values. The overload with a row range relies on its
  // caller to deal with the rows it does not write.
  if (map.empty() || map.size() != fused.size() || map.type() != type) map = cv::Mat::zeros(fused.size(), type);
}

void GainRow(const cv::Mat& lens, const cv::Mat& fused, cv::Mat& map, int row, int n) {
  const uchar* l = lens.ptr<uchar>(row);
  const uchar* f = fused.ptr<uchar>(row);
  float* m = map.ptr<float>(row);
  // The offset of 255 rules out a zero divisor and limits the gain to 0.5 through 2. A lens value
  // of 45 fused to 105 gives 360 / 300 = 1.2.
  for (int k = 0; k < n; ++k) m[k] = (float(f[k]) + 255.0f) / (float(l[k]) + 255.0f);
}

void CopyRow(cv::Mat& map, int from, int to) {
  std::memcpy(map.ptr<float>(to), map.ptr<float>(from), size_t(map.cols) * map.elemSize());
}

}  // namespace

void ImageFusionBase::ComputeIntensityRatioMap(const cv::Mat& first, const cv::Mat& second, const cv::Mat& fused,
                                               cv::Mat& first_map, cv::Mat& second_map) {
  ComputeIntensityRatioMap(first, second, fused, fused, first_map, second_map);
}

void ImageFusionBase::ComputeIntensityRatioMap(const cv::Mat& first, const cv::Mat& second,
                                               const cv::Mat& first_fused, const cv::Mat& second_fused,
                                               cv::Mat& first_map, cv::Mat& second_map) {
  CheckSameShape(first, second, first_fused, second_fused);
  PrepareMap(first_fused, first_map);
  PrepareMap(second_fused, second_map);
  const int n = first.cols * first.channels();
  const int half = first.rows / 2;
  // With fewer than two rows the maps stay as PrepareMap left them.
  if (half < 1) return;
  tbb::parallel_for(0, half, [&](int i) {
    GainRow(first, first_fused, first_map, i, n);
    GainRow(second, second_fused, second_map, half + i, n);
  });
  // Must follow the first loop, as it copies the seam rows computed there: the gain of row half -
  // 1 fills the lower half of the first map, and that of row half the upper half of the second.
  tbb::parallel_for(0, half, [&](int i) {
    CopyRow(first_map, half - 1, half + i);
    CopyRow(second_map, half, i);
  });
}

void ImageFusionBase::ComputeIntensityRatioMap(const cv::Mat& first, const cv::Mat& second,
                                               const cv::Mat& first_fused, const cv::Mat& second_fused,
                                               cv::Mat& first_map, cv::Mat& second_map, int first_row,
                                               int /*last_row*/) {
  CheckSameShape(first, second, first_fused, second_fused);
  PrepareMap(first_fused, first_map);
  PrepareMap(second_fused, second_map);
  const int n = first.cols * first.channels();
  const int half = first.rows / 2;
  // The band is symmetric about the middle and follows from first_row alone. With 100 rows and
  // first_row 40, ten rows are computed per map, and rows 40 to 59 are filled in both.
  const int f = std::max(first_row, 0);
  if (f >= half) return;
  const int count = half - f;
  tbb::parallel_for(0, count, [&](int i) {
    GainRow(first, first_fused, first_map, half - 1 - i, n);
    GainRow(second, second_fused, second_map, half + i, n);
  });
  tbb::parallel_for(0, count, [&](int i) {
    CopyRow(first_map, half - 1, half + i);
    CopyRow(second_map, half, half - 1 - i);
  });
}

// Fades the first map toward 1 at its top and the second at its bottom, over a quarter of the
// height. With 100 rows, row 0 becomes 1 and row 10 has t = 0.4, so a gain of 1.5 drops to 1.2.
void ImageFusionBase::ControlRatioMap(cv::Mat& first_map, cv::Mat& second_map) {
  CV_Assert(first_map.depth() == CV_32F && first_map.size() == second_map.size() &&
            first_map.type() == second_map.type());
  const int H = first_map.rows;
  const int n = int(float(H) * 0.25f);
  if (n < 1) return;
  const int len = first_map.cols * first_map.channels();
  tbb::parallel_for(0, n, [&](int i) {
    const float t = float(i) / float(n);
    float* a = first_map.ptr<float>(i);
    float* b = second_map.ptr<float>(H - 1 - i);
    for (int k = 0; k < len; ++k) {
      a[k] = a[k] * t + (1.0f - t);
      b[k] = b[k] * t + (1.0f - t);
    }
  });
}

void ImageFusionBase::ControlRatioMap3(cv::Mat& map) {
  CV_Assert(map.empty() || map.depth() == CV_32F);
  const int W = map.cols, cn = map.channels();
  const int n = int(float(W) * 0.1f);
  if (n < 1) return;
  const int rows = std::min(n, map.rows);
  tbb::parallel_for(0, rows, [&](int r) {
    float* p = map.ptr<float>(r);
    for (int c = 0; c < cn; ++c) {
      // Both edge gains are read before the loop overwrites them, and the floor avoids a division
      // by zero.
      const float g = std::max(p[c], 1e-6f);
      const float h = std::max(p[(W - 1) * cn + c], 1e-6f);
      const float m = (g + h) * 0.5f;
      for (int k = 0; k < n; ++k) {
        const float t = float(k) / float(n);
        // Moves the two edge columns to their mean and lets the correction fade inward. Edges of
        // 1.2 and 0.8 both become 1.0; halfway through the strip the left factor is about 0.917.
        p[k * cn + c] *= (1.0f - m / g) * t + m / g;
        p[(W - 1 - k) * cn + c] *= (1.0f - m / h) * t + m / h;
      }
    }
  });
}

}  // namespace lumo
