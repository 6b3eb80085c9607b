// Gain maps that bring the darker lens of a 16-bit raw dual-fisheye pair to
// the brightness of the other where their images overlap.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace zor {
namespace stitcher {

class ColorAdjustmentRaw {
 public:
  explicit ColorAdjustmentRaw(uint16_t value = 0) : value_(value) {}

  void setAlphaAndMaps(const std::vector<cv::Mat>& maps, const std::vector<cv::Mat>& alphas,
                       const std::vector<cv::Mat>& spreadAlphas);
  // images: CV_16UC3 fisheye images; out: N·Hm x W, CV_32FC3.
  void getColorAlpha(const std::vector<cv::Mat>& images, cv::Mat& out, int unused);
  void getImages(const std::vector<cv::Mat>& images, std::vector<cv::Mat>& out);
  void getMaskFromMap(const cv::Mat& map, cv::Mat& mask, int unused);
  // 255 where the 3x3 neighbourhoods correlate above 0.98 (not mean-centred).
  void calcMaskNccUshort(const cv::Mat& a, const cv::Mat& b, cv::Mat& mask);

  void setFov(float fov) { fov_ = fov; }
  float fov() const { return fov_; }
  void setFlag(bool flag) { flag_ = flag; }
  // Brightness ratio of the last frame (lens 0 over lens 1).
  float lastRatio() const { return ratio_; }

 private:
  uint16_t value_;
  float fov_ = 195.f;
  bool flag_ = false;
  std::vector<cv::Mat> alphas_;
  std::vector<cv::Mat> masks_;
  std::vector<cv::Mat> maps_;
  std::vector<cv::Mat> spreadAlphas_;
  float ratio_ = 1.f;
};

}  // namespace stitcher
}  // namespace zor
