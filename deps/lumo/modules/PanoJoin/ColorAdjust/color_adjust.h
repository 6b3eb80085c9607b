// Light-compensation gains and colour-adjust weights of a two-lens
// panorama, by the angle between a panorama direction and each lens axis.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "lens_offset.h"

namespace zor {

class ColorAdjust {
 public:
  ColorAdjust() = default;
  ~ColorAdjust() = default;

  void setOffset(std::string offset);
  void setEye2SphereAlpha(const std::vector<cv::Mat>& alphas);  // appended as copies
  void setEye2SphereMap(const std::vector<cv::Mat>& maps);      // appended as copies
  void setSphereMap(const cv::Mat& sphereMap);                  // shared, not copied

  void init();
  // 2·acos(-x) / pi of every direction: 0 on -x, 1 on x = 0, 2 on +x.
  void getSphereDistance(cv::Mat& distance, const cv::Mat& sphereMap);
  void getColorAdjust();
  void lightCompensation();
  // A lens without a map or without gains keeps its band targets zero.
  void getSeamLineMap();
  // Lens 0's gains above lens 1's (2H x W, CV_32FC3).
  cv::Mat getCompensation();

  const std::vector<cv::Mat>& colorAdjust() const { return colorAdjust_; }
  const std::vector<cv::Mat>& compensation() const { return compensation_; }
  const std::vector<cv::Mat>& seamLineMaps() const { return seamLineMaps_; }
  const std::vector<cv::Mat>& seamLineCompensation() const { return seamLineCompensation_; }
  const cv::Mat& sphereDistance() const { return sphereDistance_; }

 private:
  std::vector<cv::Mat> colorAdjust_;
  std::vector<cv::Mat> compensation_;
  std::vector<cv::Mat> eye2SphereAlpha_;
  std::vector<cv::Mat> eye2SphereMap_;
  std::vector<cv::Mat> seamLineMaps_;
  std::vector<cv::Mat> seamLineCompensation_;
  std::string offsetString_;
  Offset offset_;
  Lens::LENSTYPE lensType_ = Lens::LENSTYPE_NONE;
  cv::Mat sphereMap_;
  cv::Mat sphereDistance_;
  cv::Size panoSize_;
  int bandWidth_ = 0;
  int bandHeight_ = 0;
};

}  // namespace zor
