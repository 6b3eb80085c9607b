/*
 * Fuses two lens panoramas into one image and derives a gain map for either lens from it. Both
 * inputs are turned into the seam view and widened; ComputeLapcian then blends their gradients
 * into the right-hand side of a screened Poisson equation, and GetFuseImage solves it per channel
 * with cosine transforms. The folded result is compared with both turned inputs, and
 * FinishRatioMaps carries the gains back. Init has to supply the turn tables first.
 */
#include "image_fusion_mlp_cpu.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace lumo {

namespace {

// Row weight of the first image: 1 above the transition, 0 below it.
float RowWeight(int j, int lo, int hi) {
  if (j < lo) return 1.0f;
  if (j > hi) return 0.0f;
  // With 100 rows lo is 48 and hi is 51, so the four rows get 0.8, 0.6, 0.4 and 0.2. The factor
  // 0.2 fits just this span of four rows.
  return 0.2f * float(hi - j + 1);
}

}  // namespace

aError ImageFusionMLPCpu::Init(int width, int height) {
  SetUpSeamView(width, height, to_rotated_map_x_, to_rotated_map_y_, from_rotated_map_x_, from_rotated_map_y_);
  return aError(0, "");
}

aError ImageFusionMLPCpu::GetRatioMap(cv::InputArray left, cv::InputArray right, cv::OutputArray left_ratio,
                                      cv::OutputArray right_ratio) {
  myRemap(left.getMat(), to_rotated_map_x_, to_rotated_map_y_, left_rotated_);
  myRemap(right.getMat(), to_rotated_map_x_, to_rotated_map_y_, right_rotated_);
  ExtendImage(left_rotated_, left_extended_, 0.1f);
  ExtendImage(right_rotated_, right_extended_, 0.1f);
  std::vector<cv::Mat> planes;
  ComputeLapcian(left_extended_, right_extended_, planes);
  cv::Mat fused;
  GetFuseImage(planes, fused);
  FuseLeftAndRightSide(fused);
  cv::Mat& O1 = left_ratio.getMatRef();
  cv::Mat& O2 = right_ratio.getMatRef();
  ComputeIntensityRatioMap(left_rotated_, right_rotated_, fused, O1, O2);
  FinishRatioMaps(O1, O2, from_rotated_map_x_, from_rotated_map_y_);
  return aError(0, "");
}

// Both images must be 8-bit with equal shape. Planes are allocated when their number changes, so a
// caller reusing a vector must keep its planes at R x C.
void ImageFusionMLPCpu::ComputeLapcian(const cv::Mat& a, const cv::Mat& b, std::vector<cv::Mat>& planes) {
  const int R = a.rows, C = a.cols, N = a.channels();
  const bool changed = int(planes.size()) != N;
  planes.resize(size_t(N));
  if (changed)
    for (auto& p : planes)
      if (p.rows != R || p.cols != C || p.type() != CV_32FC1) p.create(R, C, CV_32FC1);
  const int lo = R / 2 - 2, hi = R / 2 + 1;
  const float lambda = data_weight_;
  tbb::parallel_for(0, N, [&](int c) {
    auto A = [&](int j, int k) { return float(a.ptr<uchar>(j)[k * N + c]); };
    auto B = [&](int j, int k) { return float(b.ptr<uchar>(j)[k * N + c]); };
    for (int j = 0; j < R; ++j) {
      const float w = RowWeight(j, lo, hi);
      // Vertical differences are weighted on the edge between two rows. Row 48 uses 0.7 below and
      // 0.9 above; row 49 uses the same 0.7 for its upper edge, so what one row adds the next
      // takes away.
      const float wd = (w + RowWeight(j + 1, lo, hi)) * 0.5f;
      const float wu = (RowWeight(j - 1, lo, hi) + w) * 0.5f;
      // Clamping makes the difference across the border zero, the boundary condition under which
      // the cosine transform diagonalises the stencil.
      const int jd = std::min(j + 1, R - 1), ju = std::max(j - 1, 0);
      float* out = planes[size_t(c)].ptr<float>(j);
      for (int k = 0; k < C; ++k) {
        const int kl = std::max(k - 1, 0), kr = std::min(k + 1, C - 1);
        const float a0 = A(j, k), b0 = B(j, k);
        const float value = lambda * (w * a0 + (1.0f - w) * b0);
        const float horizontal =
            w * (A(j, kr) + A(j, kl) - 2.0f * a0) + (1.0f - w) * (B(j, kr) + B(j, kl) - 2.0f * b0);
        const float vertical = (wd * (A(jd, k) - a0) + (1.0f - wd) * (B(jd, k) - b0)) -
                               (wu * (a0 - A(ju, k)) + (1.0f - wu) * (b0 - B(ju, k)));
        out[k] = value - horizontal - vertical;
      }
    }
  });
}

// The denominator table is kept between calls and depends on size and data_weight_; a weight that
// could change would also have to trigger the rebuild.
void ImageFusionMLPCpu::GetFuseImage(const std::vector<cv::Mat>& planes, cv::Mat& fused) {
  const int R = planes[0].rows, C = planes[0].cols;
  // A new working size rebuilds the table.
  if (solver_denominator_.rows != R || solver_denominator_.cols != C) {
    const float lambda = data_weight_;
    cv::Mat K = cv::Mat::zeros(2 * R, 2 * C, CV_32F);
    // The stencil wraps around the 2R x 2C table: for one row or column its
    // neighbours meet in one entry, which keeps the eigenvalue formula.
    K.at<float>(R, C) = lambda + 4.0f;
    K.at<float>(R, C - 1) -= 1.0f;
    K.at<float>(R, (C + 1) % (2 * C)) -= 1.0f;
    K.at<float>(R - 1, C) -= 1.0f;
    K.at<float>((R + 1) % (2 * R), C) -= 1.0f;
    cv::Mat complex, spectrum;
    cv::merge(std::vector<cv::Mat>{K, cv::Mat::zeros(K.size(), CV_32F)}, complex);
    cv::dft(complex, spectrum, 0);
    solver_denominator_.create(R, C, CV_32FC1);
    for (int u = 0; u < R; ++u)
      for (int v = 0; v < C; ++v) {
        float d = spectrum.at<cv::Vec2f>(u, v)[0];
        // Centring the stencil at (R, C) multiplies the spectrum by -1 wherever u + v is odd; this
        // undoes it. The entry becomes lambda + 4 - 2cos(pi u / R) - 2cos(pi v / C), which at (0,
        // 0) is just lambda.
        if ((u + v) % 2) d = -d;
        if (std::fabs(d) < min_denominator_) d = d > 0 ? min_denominator_ : -min_denominator_;
        solver_denominator_.at<float>(u, v) = d;
      }
  }
  std::vector<cv::Mat> results(planes.size());
  tbb::parallel_for(0, int(planes.size()), [&](int i) {
    cv::Mat X, Y;
    // cv::dct rejects odd lengths above 1, so rows and widened columns must be even.
    cv::dct(planes[size_t(i)], X, 0);
    cv::divide(X, solver_denominator_, Y);
    cv::idct(Y, results[size_t(i)], 0);
  });
  cv::Mat merged;
  if (results.size() == 1)
    merged = results[0];
  else
    cv::merge(results, merged);
  // The solve can overshoot the 8-bit range; convertTo rounds and saturates.
  merged.convertTo(fused, CV_8U);
}

}  // namespace lumo
