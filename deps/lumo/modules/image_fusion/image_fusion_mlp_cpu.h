// MLP back-end: the seam-view fusion of both lenses by a screened Poisson solve
// in the cosine domain, and ratio maps from it.
#pragma once

#include <vector>

#include "image_fusion_base.h"

namespace lumo {

class ImageFusionMLPCpu : public ImageFusionBase {
 public:
  ImageFusionMLPCpu() : ImageFusionBase(200, 100) {}
  ~ImageFusionMLPCpu() override = default;

  aError Init(int width, int height) override;
  aError GetRatioMap(cv::InputArray left, cv::InputArray right, cv::OutputArray left_ratio,
                     cv::OutputArray right_ratio) override;

  void ComputeLapcian(const cv::Mat& a, const cv::Mat& b, std::vector<cv::Mat>& planes);
  void GetFuseImage(const std::vector<cv::Mat>& planes, cv::Mat& fused);

  const cv::Mat& solver_denominator() const { return solver_denominator_; }

 private:
  float data_weight_ = 0.0001f;
  float min_denominator_ = 1e-8f;
  cv::Mat solver_denominator_;
  cv::Mat to_rotated_map_x_, to_rotated_map_y_;
  cv::Mat from_rotated_map_x_, from_rotated_map_y_;
  cv::Mat left_rotated_, right_rotated_;
  cv::Mat left_extended_, right_extended_;
};

}  // namespace lumo
