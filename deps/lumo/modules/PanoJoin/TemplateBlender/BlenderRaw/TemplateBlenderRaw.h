// Template blender of raw sensor frames: one 16-bit Bayer image holding both lenses one above the
// other, developed (raw correction, demosaicing, white-level scaling) and laid side by side before
// the usual blend.
#pragma once

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "TemplateBlenderImpl.h"
#include "raw_type.h"

namespace lumo {
namespace isp {
class Demosaic;
}
}  // namespace lumo

namespace zor {
namespace stitcher {

class TemplateBlenderRaw : public TemplateBlenderImpl {
 public:
  TemplateBlenderRaw() = default;
  ~TemplateBlenderRaw() override;

  // Keeps a copy of its own; the previous copy is dropped.
  void setDngImageParams(const lumo::DngImageParams& params) override;
  // raw: CV_16UC1, lens 0 above lens 1. out: CV_16UC3 (red first), R/2 x 2C, lenses side by side.
  int rawPreprocess(const cv::Mat& raw, cv::Mat& out) override;
  using TemplateBlenderImpl::blendImage;
  // Develops, compensates and blends one raw frame into a caller-allocated CV_16UC3 panorama.
  int blendImage(cv::InputArray in, cv::InputOutputArray out) override;
  void compensateFisheyeEdgeIntensity(std::vector<cv::Mat>& images) override;
  void initColorAdjustment() override;
  // image *= gain where mask is set (everywhere for an empty mask); image CV_16UC3, gain CV_32FC1.
  void applyGainMapOnFisheye(const cv::Mat& gain, cv::Mat& image, const cv::Mat& mask);

  // Per-channel scale of the development step: gain_c * W / (W - black_c), the denominator kept to
  // 16 bits. False when the white level does not lie above every black level.
  static bool developFactors(const lumo::DngImageParams& params, float factors[3]);

  std::shared_ptr<lumo::DngImageParams> dngParams;
  std::shared_ptr<lumo::isp::Demosaic> demosaicer;
  cv::Mat edgeGainMap;

 private:
  zor::RAWTYPE demosaicerType_ = zor::RAW_RGGB;
  cv::Mat corrected_, demosaiced_, developed_;
};

}  // namespace stitcher
}  // namespace zor
