// Template blender of NV12 frames (full-size luma plane, half-size interleaved chroma plane).
#pragma once

#include "TemplateBlenderImpl.h"

namespace zor {
namespace stitcher {

class TemplateBlenderNV12 : public TemplateBlenderImpl {
 public:
  TemplateBlenderNV12() = default;
  ~TemplateBlenderNV12() override = default;

  using TemplateBlenderImpl::setLogoImage;
  // Logo planes (Y, interleaved UV) and alphas (A, A) at the logo's size.
  void setLogoImage(cv::InputArray logo) override;
};

}  // namespace stitcher
}  // namespace zor
