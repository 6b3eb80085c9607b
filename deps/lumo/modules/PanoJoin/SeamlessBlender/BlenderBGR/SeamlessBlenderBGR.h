// Seamless blender of BGR frames: colour input is brought to grey for the seam.
#pragma once

#include "SeamlessBlenderImpl.h"

namespace zor {
namespace stitcher {

class SeamlessBlenderBGR : public SeamlessBlenderImpl {
 public:
  SeamlessBlenderBGR() = default;
  ~SeamlessBlenderBGR() override = default;

  void beforeInit() override;
  using SeamlessBlenderImpl::setFrame;
  using SeamlessBlenderImpl::setImage;
  // A still: BGR or BGRA, always made grey; prints its time on success.
  int setImage(cv::InputArray in) override;
  // A video frame: grey as is, BGR made grey; other channel counts are refused.
  int setFrame(cv::InputArray in) override;
};

}  // namespace stitcher
}  // namespace zor
