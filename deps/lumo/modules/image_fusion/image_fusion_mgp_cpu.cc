/*
 * Computes per-pixel gain maps that bring two lens panoramas to a common colour, by passing
 * widened images to an MGP2 solver and comparing its result with the input. GetRatioMap turns the
 * inputs into the seam view and has FinishRatioMaps turn the gains back. GetRatioMapFast takes
 * inputs already in that view, works on a band of rows around the middle and samples the gains
 * back through InverseRemap. Init must run first, because both paths need its tables, solver size
 * and buffers. The buffers are members, so calls on one object must not overlap.
 */
#include "image_fusion_mgp_cpu.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "lumo_check.h"

namespace lumo {

namespace {

constexpr float kExtendFraction = 0.03f;

}  // namespace

// The rounded margin is added on both sides: 200 columns give a margin of 6 and a width of 212.
// The solver is sized by this function and the images by ExtendImage, so both must keep using
// kExtendFraction.
int MgpExtendedWidth(int width) { return width + 2 * int(std::nearbyint(float(width) * kExtendFraction)); }

ImageFusionMGPCpu::ImageFusionMGPCpu() : ImageFusionBase(200, 100), mgp_(std::make_shared<MGP2>(false)) {}

aError ImageFusionMGPCpu::Init(int width, int height) {
  SetUpSeamView(width, height, to_rotated_map_x_, to_rotated_map_y_, from_rotated_map_x_, from_rotated_map_y_);
  // EnsureSolver repeats these arguments, so a change here belongs there too.
  mgp_->init(MgpExtendedWidth(width), height, 2, 6.0f, 4);
  // Empty headers force the size checks in both ratio methods to allocate on the first call after
  // Init.
  extended_images_.assign(2, cv::Mat());
  consistent_images_.assign(2, cv::Mat());
  fused_images_.assign(2, cv::Mat());
  left_ratio_rotated_ = cv::Mat(height, width, CV_32FC3, cv::Scalar::all(1.0));
  right_ratio_rotated_ = cv::Mat(height, width, CV_32FC3, cv::Scalar::all(1.0));
  // Two columns wider than the working size, one for the wrapped neighbour on either side.
  remap_pad_ = cv::Mat::zeros(height, width + 2, CV_32FC3);
  initialized_ = true;
  return aError(0, "");
}

void ImageFusionMGPCpu::EnsureSolver() {
  if (mgp_) return;
  mgp_ = std::make_shared<MGP2>(false);
  mgp_->init(MgpExtendedWidth(width_), height_, 2, 6.0f, 4);
}

// Leaves four centre rows as they are and overwrites the rest of the band. With 100 rows and
// fraction 0.2, rows 39 to 47 become copies of row 48 and rows 52 to 60 copies of row 51, while 48
// to 51 stay.
void ImageFusionMGPCpu::ExtendPixelValue(cv::Mat& image, double fraction) {
  const int H = image.rows;
  const float c = float(H - 1) * 0.5f;
  const int t = int(c - 2.0f), u = int(c + 2.0f);
  const int k = int(std::nearbyint(double(H) * (1.0 - fraction) * 0.5));
  const int s = std::max(k, 1) - 1;
  for (int i = std::max(s, 0); i <= t; ++i) image.row(t + 1).copyTo(image.row(i));
  for (int i = u + 1; i <= H - 1 - s; ++i) image.row(u).copyTo(image.row(i));
}

// The destination must already have the size of the tables, since nothing is allocated here, and
// the source must have the size given to Init.
void ImageFusionMGPCpu::InverseRemap(cv::Mat& src, const cv::Mat map_x, const cv::Mat map_y, int first_row,
                                     int last_row, cv::Mat& dst) {
  CV_Assert(src.type() == CV_32FC3 && src.rows == remap_pad_.rows && src.cols + 2 == remap_pad_.cols);
  CV_Assert(dst.type() == CV_32FC3 && map_x.type() == CV_32FC1 && map_y.type() == CV_32FC1);
  CV_Assert(dst.size() == map_x.size() && dst.size() == map_y.size());
  // Source column x lands in pad column x + 1, matching the +1 in the tables. Coordinate 0.5
  // therefore blends the last and the first source column equally, which closes the horizontal
  // wrap.
  src.copyTo(remap_pad_(cv::Rect(1, 0, src.cols, src.rows)));
  src.col(src.cols - 1).copyTo(remap_pad_.col(0));
  src.col(0).copyTo(remap_pad_.col(src.cols + 1));
  const float a = float(first_row), b = float(last_row);
  const int pr = remap_pad_.rows, pc = remap_pad_.cols;
  tbb::parallel_for(0, dst.rows, [&](int y) {
    const float* xs = map_x.ptr<float>(y);
    const float* ys = map_y.ptr<float>(y);
    cv::Vec3f* out = dst.ptr<cv::Vec3f>(y);
    for (int x = 0; x < dst.cols; ++x) {
      const float r = ys[x], c = xs[x];
      if (r < a || r > b) {
        out[x] = cv::Vec3f(1.0f, 1.0f, 1.0f);
        continue;
      }
      const int r0 = std::min(std::max(int(r), 0), pr - 1), c0 = std::min(std::max(int(c), 0), pc - 1);
      // Fractions 0.25 down and 0.5 across weight the two upper pixels by 0.375 and the two lower
      // ones by 0.125. On the last row r1 equals r0, so the weights still add up to 1.
      const float fy = r - float(int(r)), fx = c - float(int(c));
      const int r1 = std::min(r0 + 1, pr - 1), c1 = std::min(c0 + 1, pc - 1);
      const cv::Vec3f& p00 = remap_pad_.at<cv::Vec3f>(r0, c0);
      const cv::Vec3f& p01 = remap_pad_.at<cv::Vec3f>(r0, c1);
      const cv::Vec3f& p10 = remap_pad_.at<cv::Vec3f>(r1, c0);
      const cv::Vec3f& p11 = remap_pad_.at<cv::Vec3f>(r1, c1);
      for (int k = 0; k < 3; ++k)
        out[x][k] = p00[k] * (1 - fy) * (1 - fx) + p01[k] * (1 - fy) * fx + p10[k] * fy * (1 - fx) + p11[k] * fy * fx;
    }
  });
}

aError ImageFusionMGPCpu::GetRatioMapFast(cv::InputArray first, cv::InputArray second, cv::OutputArray first_ratio,
                                          cv::OutputArray second_ratio, const cv::Mat mask) {
  LUMO_FAIL_IF(!initialized_, -11);
  EnsureSolver();
  LUMO_FAIL_IF(!mgp_->seamFitsAdjustRegion(), -10);
  cv::Mat L = first.getMat(), R = second.getMat();
  // These are plain headers, so the caller has to supply both outputs preallocated as CV_32FC3;
  // GetRatioMap can allocate its outputs because it takes references.
  cv::Mat O1 = first_ratio.getMat(), O2 = second_ratio.getMat();
  cv::Mat& ML = left_ratio_rotated_;
  cv::Mat& MR = right_ratio_rotated_;
  const double p = mgp_->getAdjustRegionPercent();
  // L and R share pixels with matrices the caller passes in, so this stretch writes into the
  // caller's images.
  ExtendPixelValue(L, p);
  ExtendPixelValue(R, p);
  ExtendImage(L, extended_images_[0], kExtendFraction);
  ExtendImage(R, extended_images_[1], kExtendFraction);
  cv::Mat wide_mask;
  if (!mask.empty()) ExtendImage(mask, wide_mask, kExtendFraction);
  for (int k = 0; k < 2; ++k)
    if (consistent_images_[k].size() != extended_images_[0].size())
      consistent_images_[k] = cv::Mat::zeros(extended_images_[0].size(), extended_images_[0].type());
  mgp_->generateColorConsistencyImage(extended_images_[0], extended_images_[1], consistent_images_[0],
                                      consistent_images_[1], wide_mask);
  if (fused_images_[0].size() != L.size()) fused_images_[0].create(L.size(), L.type());
  if (fused_images_[1].size() != R.size()) fused_images_[1].create(R.size(), R.type());
  const int G = consistent_images_[0].rows;
  // With 100 rows and p = 0.2 the band starts at row 40 and bottom is 60. Taking at least 1 off
  // keeps bottom a valid row index when p is 1.
  const int top = std::max(int(std::nearbyint(double(G) * (1.0 - p) * 0.5)), 0);
  const int bottom = G - std::max(top, 1);
  FuseLeftAndRightSide(consistent_images_[0], fused_images_[0], top, bottom);
  FuseLeftAndRightSide(consistent_images_[1], fused_images_[1], top, bottom);
  ComputeIntensityRatioMap(L, R, fused_images_[0], fused_images_[1], ML, MR, top, bottom);
  const int n = ML.rows;
  // Widens the band by a twentieth of the height, here to J = 35 and K = 65. The gain computation
  // does not write the rows above top, so setting them to 1 removes values of an earlier call and
  // gives the blur a neutral edge.
  const int J = std::max(top - n / 20, 0);
  const int K = std::min(bottom + n / 20, n - 1);
  if (top > J) ML.rowRange(J, top).setTo(cv::Scalar::all(1.0));
  if (K >= bottom) MR.rowRange(bottom, K + 1).setTo(cv::Scalar::all(1.0));
  const int P = int(std::nearbyint(p * double(G)));
  // The windows are headers onto ML and MR, so a blur done in place reaches the maps. In the
  // example they cover rows 35 to 54 and 45 to 64.
  cv::Mat left_window = ML.rowRange(J, J + P);
  cv::Mat right_window = MR.rowRange(K - P, K);
  myBlur(cv::Size(3, 11), left_window);
  myBlur(cv::Size(3, 11), right_window);
  ControlRatioMap(ML, MR);
  InverseRemap(ML, from_rotated_map_x_, from_rotated_map_y_, J, J + P, O1);
  InverseRemap(MR, from_rotated_map_x_, from_rotated_map_y_, K - P, K, O2);
  ControlRatioMap3(ML);
  ControlRatioMap3(MR);
  return aError(0, "");
}

aError ImageFusionMGPCpu::GetRatioMap(cv::InputArray first, cv::InputArray second, cv::OutputArray first_ratio,
                                      cv::OutputArray second_ratio) {
  LUMO_FAIL_IF(!initialized_, -11);
  EnsureSolver();
  LUMO_FAIL_IF(!mgp_->seamFitsAdjustRegion(), -10);
  myRemap(first.getMat(), to_rotated_map_x_, to_rotated_map_y_, left_rotated_);
  myRemap(second.getMat(), to_rotated_map_x_, to_rotated_map_y_, right_rotated_);
  ExtendImage(left_rotated_, extended_images_[0], kExtendFraction);
  ExtendImage(right_rotated_, extended_images_[1], kExtendFraction);
  for (int k = 0; k < 2; ++k)
    if (consistent_images_[k].size() != extended_images_[0].size())
      consistent_images_[k] = cv::Mat::zeros(extended_images_[0].size(), extended_images_[0].type());
  mgp_->generateColorConsistencyImage(extended_images_[0], extended_images_[1], consistent_images_[0],
                                      consistent_images_[1], cv::Mat());
  // Folding brings the solver result back to the unwidened size, which the gain computation
  // asserts.
  fused_images_[0].create(left_rotated_.size(), left_rotated_.type());
  fused_images_[1].create(right_rotated_.size(), right_rotated_.type());
  FuseLeftAndRightSide(consistent_images_[0], fused_images_[0]);
  FuseLeftAndRightSide(consistent_images_[1], fused_images_[1]);
  cv::Mat& O1 = first_ratio.getMatRef();
  cv::Mat& O2 = second_ratio.getMatRef();
  ComputeIntensityRatioMap(left_rotated_, right_rotated_, fused_images_[0], fused_images_[1], O1, O2);
  FinishRatioMaps(O1, O2, from_rotated_map_x_, from_rotated_map_y_);
  return aError(0, "");
}

}  // namespace lumo
