// Template blender of 3-channel 8-bit BGR frames.
#pragma once

#include "TemplateBlenderImpl.h"

namespace zor {
namespace stitcher {

class TemplateBlenderBGR : public TemplateBlenderImpl {
 public:
  TemplateBlenderBGR() = default;
  ~TemplateBlenderBGR() override = default;

  using TemplateBlenderImpl::setLogoImage;
  // A grey, BGR or BGRA logo becomes logo 0 with its alpha (opaque without a fourth channel).
  void setLogoImage(cv::InputArray logo) override;
};

}  // namespace stitcher
}  // namespace zor
