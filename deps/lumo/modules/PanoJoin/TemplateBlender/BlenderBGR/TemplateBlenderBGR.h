// Template blender of 3-channel 8-bit BGR frames.
#pragma once

#include "TemplateBlenderImpl.h"

namespace zor {
namespace stitcher {

class TemplateBlenderBGR : public TemplateBlenderImpl {
 public:
  TemplateBlenderBGR() = default;
  ~TemplateBlenderBGR() override = default;
};

}  // namespace stitcher
}  // namespace zor
