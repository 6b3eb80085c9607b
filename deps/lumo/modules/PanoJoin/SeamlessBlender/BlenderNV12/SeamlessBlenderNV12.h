// Seamless blender of NV12 frames: the luma plane drives the seam, the template blender blends.
#pragma once

#include "SeamlessBlenderImpl.h"

namespace zor {
namespace stitcher {

class SeamlessBlenderNV12 : public SeamlessBlenderImpl {
 public:
  SeamlessBlenderNV12() = default;
  ~SeamlessBlenderNV12() override = default;

  void beforeInit() override;
};

}  // namespace stitcher
}  // namespace zor
