// Single-image HDR on the CPU: the enhanced luminance of the shared steps applied to the
// full-size colour frame, by a per-channel ratio (version 1) or a hue-keeping gain (version 2).
#pragma once

#include "singleImageHdrBase.h"

namespace lumo {

class singleImageHdrCpu : public singleImageHdrBase {
 public:
  // 1 selects the first version, any other value the second.
  explicit singleImageHdrCpu(int algVer);
  ~singleImageHdrCpu() override;

  aError init(int width, int height) override;
  aError hdrImage(const cv::Mat& in, cv::Mat& out) override;
  aError hdrVideoFrame(const cv::Mat& in, cv::Mat& out) override;

  aError hdrImageV1(const cv::Mat& in, cv::Mat& out);
  aError hdrImageV2(const cv::Mat& in, cv::Mat& out);
  void calReflect(const cv::Mat& image, const cv::Mat& luma, cv::Mat& reflectance);
  void calEnhance(const cv::Mat& image, const cv::Mat& reflectance, const cv::Mat& luma, cv::Mat& out);
  void CalcHdrImage(const cv::Mat& image, const cv::Mat& I1, const cv::Mat& luma, cv::Mat& out);
  // Second version: shadows rise by at most 1 + (I1 / 64)^2 and never fall below I1.
  static void limitDark(const cv::Mat& I1, cv::Mat& luma);

  int algVer() const { return algVer_; }

 protected:
  cv::Mat reflectance_;
  int algVer_;
  // Frame-size upsampled luminances of the colour steps, reused from frame to frame.
  cv::Mat lumaUp_;
  cv::Mat enhancedUp_;
};

}  // namespace lumo
