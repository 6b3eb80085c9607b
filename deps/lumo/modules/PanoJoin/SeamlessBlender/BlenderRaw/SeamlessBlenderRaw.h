// Seamless blender of raw frames: the template blender develops each stacked Bayer frame, its grey
// image drives the seam, and the developed frame is blended into a 16-bit panorama.
#pragma once

#include <memory>

#include "SeamlessBlenderImpl.h"

namespace zor {
namespace stitcher {

class SeamlessBlenderRaw : public SeamlessBlenderImpl {
 public:
  SeamlessBlenderRaw() = default;
  ~SeamlessBlenderRaw() override;

  void beforeInit() override;
  // Keeps a copy of its own, handed to the template blender at every raw blend.
  void setDngImageParams(const lumo::DngImageParams& params) override;
  int blendImage(cv::InputArray in, cv::InputOutputArray out) override { return blendImage(in, out, false); }
  int blendFrame(cv::InputArray in, cv::InputOutputArray out) override { return blendImage(in, out, true); }
  using SeamlessBlenderImpl::blendFrame;
  using SeamlessBlenderImpl::blendImage;
  // in: the raw frame (CV_16UC1, lens 0 above lens 1); out: a caller-allocated CV_16UC3 panorama.
  int blendImage(cv::InputArray in, cv::InputOutputArray out, bool frameFlag) override;

  std::shared_ptr<lumo::DngImageParams> dngParams;

 private:
  cv::Mat developed_, grey16_, grey8_;
};

}  // namespace stitcher
}  // namespace zor
