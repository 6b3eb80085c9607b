// Colour matching of the two lenses of a dual-fisheye camera over their
// overlap: per-lens gain images (mean method) or tone tables (gamma method),
// worked out in the panorama pitched by +90 degrees.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "lens_offset.h"

namespace zor {

class ColorAdjustment {
 public:
  ColorAdjustment() = default;
  ~ColorAdjustment() = default;

  // Set-up, in this order.
  void setOffset(Offset& offset);
  void setSphereMap(const cv::Mat& sphereMap);
  void getRotMap(cv::Mat& map, const cv::Mat& rotation);
  void setEye2SphereAlpha(std::vector<cv::Mat>& alphas);
  static void getMaskFromAlpha(const cv::Mat& alpha, cv::Mat& mask);
  void setEye2SphereMap(std::vector<cv::Mat>& maps);
  void setBGRAlphaCompensate(bool on);

  // 1 mean, 2 gamma; any other type makes setImage do nothing.
  void setMethodType(int type) { methodType_ = type; }
  void setImage(const std::vector<cv::Mat>& images);
  // The gain image itself (shared pixels): lens i in rows [i·H, (i + 1)·H).
  void getBGRAlpha(cv::Mat& out) { out = gainMap_; }

  void meanAdjustment(const std::vector<cv::Mat>& images);
  void gammanAdjustment(const std::vector<cv::Mat>& images);

  // Means of the pixel pairs of rows rowBegin..rowEnd-1 (wrapping) where the
  // mask is set and the largest channel difference is below threshold.
  static void meanImage(const cv::Mat& img1, const cv::Mat& img2, const cv::Mat& mask, cv::Scalar& mean1,
                        cv::Scalar& mean2, int rowBegin, int rowEnd, int threshold);
  // The same pairs appended to the lists (8-bit three-channel images).
  static void meanImage(const cv::Mat& img1, const cv::Mat& img2, const cv::Mat& mask,
                        std::vector<cv::Vec3b>& list1, std::vector<cv::Vec3b>& list2, int rowBegin, int rowEnd,
                        int threshold);

  const std::vector<cv::Vec3b>& toneTable(int lens) const { return lens == 0 ? toneTable0_ : toneTable1_; }
  const cv::Mat& overlap() const { return overlap_; }
  const cv::Mat& edgeGain() const { return edgeGain_; }
  const std::vector<cv::Mat>& masks() const { return masks_; }
  const cv::Mat& rotMapForward() const { return rotMapForward_; }

 private:
  void warpImages(const std::vector<cv::Mat>& images, cv::Mat& t0, cv::Mat& t1, cv::Mat& tm);

  float rampRatio_ = 0.5f;
  int panoWidth_ = 1024;
  int panoHeight_ = 512;
  std::vector<float> circleX_, circleY_, circleR_;
  std::vector<int> lensWidths_, lensHeights_;
  bool compensate_ = false;
  cv::Mat edgeGain_;
  std::vector<cv::Mat> rotAlphas_;
  std::vector<cv::Mat> masks_;
  std::vector<cv::Mat> rotMaps_;
  std::vector<cv::Mat> maps_;
  std::vector<cv::Mat> gains_;
  cv::Mat gainMap_;
  cv::Mat sphereMap_;
  cv::Mat rotMapForward_;
  cv::Mat rotMapBack_;
  cv::Mat overlap_;
  int methodType_ = 1;
  std::vector<cv::Vec3b> toneTable0_, toneTable1_;
};

}  // namespace zor
