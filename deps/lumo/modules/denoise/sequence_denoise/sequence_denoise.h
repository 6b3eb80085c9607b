// Multi-frame temporal denoiser: each frame is averaged with its optical-flow-registered
// group; frames come out in stream order, delayed. An empty frame flushes the stream.
#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "lumo_error.h"
#include "lumo_types.h"
#include "sequence_denoise_base.h"

namespace lumo {

class sequenceDenoise {
 public:
  aError open(eComputeType type);
  void setNoiseLevel(float level);
  aError setPixelFormat(ePixelFormat fmt);
  aError denoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& outs);

  // The back end, for tests; null before open.
  sequenceDenoiseBase* impl() const { return impl_.get(); }

 private:
  std::shared_ptr<sequenceDenoiseBase> impl_;
  bool inited_ = false;
  eMediaType media_type_ = eMediaType(0);
  // Shape of the frame that initialised the back end; later frames must match it.
  int frame_cols_ = 0, frame_rows_ = 0, frame_type_ = 0;
};

}  // namespace lumo
