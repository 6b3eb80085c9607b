// Template blender of planar YUV 4:2:0 frames.
#pragma once

#include "TemplateBlenderImpl.h"

namespace zor {
namespace stitcher {

class TemplateBlenderYUV420P : public TemplateBlenderImpl {
 public:
  TemplateBlenderYUV420P() = default;
  ~TemplateBlenderYUV420P() override = default;

  using TemplateBlenderImpl::setLogoImage;
  // Logo planes (Y, U, V) and alphas (A, A, A) at the logo's size.
  void setLogoImage(cv::InputArray logo) override;
};

}  // namespace stitcher
}  // namespace zor
