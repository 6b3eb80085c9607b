// MVC back-end: seam half-differences spread as a membrane by weighted inverse
// distance, subtracted from one lens and added to the other.
#pragma once

#include <utility>
#include <vector>

#include "image_fusion_base.h"

namespace lumo {

bool SortRule(const std::pair<float, int>& a, const std::pair<float, int>& b);

// Working images and the membrane are members reused from call to call, so one object can serve
// one GetRatioMap at a time.
class ImageFusionMVCCpu : public ImageFusionBase {
 public:
  ImageFusionMVCCpu() : ImageFusionBase(200, 100) {}
  ~ImageFusionMVCCpu() override = default;

  aError Init(int width, int height) override;
  aError GetRatioMap(cv::InputArray left, cv::InputArray right, cv::OutputArray left_ratio,
                     cv::OutputArray right_ratio) override;

  // Overwrites both arguments with the corrected images.
  void GetFusionImageByMVC(cv::Mat& a, cv::Mat& b);
  void ComputeDifference(const cv::Mat& a, const cv::Mat& b, std::vector<cv::Point3_<float>>& d);
  void ComputeWeights(const cv::Mat& a, const cv::Mat& b, std::vector<float>& weights);
  // Entry j of points, d and weights must describe the same column, because the three lists are
  // read by one index.
  void ControlPointToMembrane(const std::vector<cv::Point_<int>>& points, const std::vector<cv::Point3_<float>>& d,
                              const std::vector<float>& weights, cv::Mat& membrane);
  void CorrenctImageByMembrane(const cv::Mat& membrane, cv::Mat& a, cv::Mat& b);

  const std::vector<cv::Point_<int>>& control_points() const { return control_points_; }
  const cv::Mat& inverse_distance_table() const { return inverse_distance_table_; }
  const cv::Mat& membrane() const { return membrane_; }
  const cv::Mat& left_extended() const { return left_extended_; }

 private:
  // Point j has x = j and lies on the middle row, which ties it to column j of the widened images.
  std::vector<cv::Point_<int>> control_points_;
  int control_point_count_ = 0;
  cv::Mat to_rotated_map_x_, to_rotated_map_y_;
  cv::Mat from_rotated_map_x_, from_rotated_map_y_;
  cv::Mat left_rotated_, right_rotated_;
  // Hold the widened inputs at first and the corrected pixels once GetFusionImageByMVC has run.
  cv::Mat left_extended_, right_extended_;
  cv::Mat membrane_;
  cv::Mat left_folded_, right_folded_;
  // Indexed by absolute row offset, then absolute column offset.
  cv::Mat inverse_distance_table_;
};

}  // namespace lumo
