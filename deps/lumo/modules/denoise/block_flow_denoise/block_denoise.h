// Block-matching temporal video denoiser: one frame in per call, zero or more denoised
// frames out; an empty frame ends the stream.
#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "lumo_error.h"
#include "lumo_types.h"

namespace lumo {

class BlockDenoiseBase;

class BlockDenoise {
 public:
  // Fixed underlying type: any int value may be passed (and is refused per frame).
  enum Mode : int32_t { MODE_PREVIOUS_FRAMES = 0, MODE_BOTH_SIDES = 1 };

  BlockDenoise();
  ~BlockDenoise();
  BlockDenoise(const BlockDenoise&) = delete;
  BlockDenoise& operator=(const BlockDenoise&) = delete;

  static bool IsComputeTypeSupport(eComputeType type);

  aError Open(eComputeType type, int width, int height, Mode mode, int max_ref_num);
  aError SetPixelFormat(ePixelFormat format);
  aError DenoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& out, int ref_radius, int noise_level);

  // The back end, for tests; null before Open.
  BlockDenoiseBase* impl() const { return impl_.get(); }

 private:
  Mode mode_ = MODE_BOTH_SIDES;
  std::unique_ptr<BlockDenoiseBase> impl_;
  bool initialized_ = false;
};

}  // namespace lumo
