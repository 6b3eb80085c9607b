// MGP back-end: ratio maps of two lens panoramas from the MGP2 colour-consistency solve.
#pragma once

#include <memory>
#include <vector>

#include "image_fusion_base.h"
#include "mgp2.h"

namespace lumo {

class ImageFusionMGPCpu : public ImageFusionBase {
 public:
  ImageFusionMGPCpu();
  ~ImageFusionMGPCpu() override = default;

  aError Init(int width, int height) override;
  aError GetRatioMap(cv::InputArray first, cv::InputArray second, cv::OutputArray first_ratio,
                     cv::OutputArray second_ratio) override;
  aError GetRatioMapFast(cv::InputArray first, cv::InputArray second, cv::OutputArray first_ratio,
                         cv::OutputArray second_ratio, const cv::Mat mask) override;
  void SetTriangularization(bool on) override { mgp_->setTriangularization(on); }
  void SetMaxIterations(int n) override { mgp_->setMaxIterations(n); }
  void SetAdjustRegionPercent(double p) override { mgp_->setAdjustRegionPercent(p); }
  void Reset() override { mgp_->reset(); }

  // Stretches the outermost of the four centre rows over the adjust region.
  void ExtendPixelValue(cv::Mat& image, double fraction);
  // Bilinear wrap-around sample of a turned-view map; gain 1 outside rows first..last.
  void InverseRemap(cv::Mat& src, const cv::Mat map_x, const cv::Mat map_y, int first_row, int last_row, cv::Mat& dst);

  const MGP2& solver() const { return *mgp_; }
  const cv::Mat& left_ratio_rotated() const { return left_ratio_rotated_; }
  const cv::Mat& right_ratio_rotated() const { return right_ratio_rotated_; }

 private:
  void EnsureSolver();

  std::shared_ptr<MGP2> mgp_;
  cv::Mat to_rotated_map_x_, to_rotated_map_y_;
  cv::Mat from_rotated_map_x_, from_rotated_map_y_;
  cv::Mat left_rotated_, right_rotated_;
  cv::Mat left_ratio_rotated_, right_ratio_rotated_;
  cv::Mat remap_pad_;
  std::vector<cv::Mat> extended_images_;
  std::vector<cv::Mat> consistent_images_;
  std::vector<cv::Mat> fused_images_;
  bool initialized_ = false;
};

// Widened width of a working width (ExtendImage with fraction 0.03).
int MgpExtendedWidth(int width);

}  // namespace lumo
