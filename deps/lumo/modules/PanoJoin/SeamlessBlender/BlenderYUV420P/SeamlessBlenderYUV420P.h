// Seamless blender of YUV420P frames: the luma plane drives the seam, the template blender blends.
#pragma once

#include "SeamlessBlenderImpl.h"

namespace zor {
namespace stitcher {

class SeamlessBlenderYUV420P : public SeamlessBlenderImpl {
 public:
  SeamlessBlenderYUV420P() = default;
  ~SeamlessBlenderYUV420P() override = default;

  void beforeInit() override;
};

}  // namespace stitcher
}  // namespace zor
