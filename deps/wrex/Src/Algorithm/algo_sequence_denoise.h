// Export wrapper of the multi-frame sequence denoiser: back-end choice, FError results,
// the "needs more frames" signal and a sticky open failure.
#pragma once

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "wrex_error.h"

namespace lumo {
class sequenceDenoise;
}

namespace wrex {

class AlgoSequenceDenoise {
 public:
  struct AlgoSequenceDenoiseParam {
    double noiseLevel = 3.0;
    int32_t computeType = -1;  // lumo::eComputeType; -1 chooses
    int32_t pixelFormat = 3;   // lumo::ePixelFormat
  };

  AlgoSequenceDenoise();
  ~AlgoSequenceDenoise();

  FErrorPtr Prepare(std::shared_ptr<AlgoSequenceDenoiseParam> param);
  FErrorPtr Reset();
  FErrorPtr Denoise(const cv::Mat& mat, std::vector<cv::Mat>& out, bool& again);
  FErrorPtr DenoiseEof(std::vector<cv::Mat>& out);

 private:
  FErrorPtr Open();

  std::shared_ptr<AlgoSequenceDenoiseParam> denoiseParam_;
  std::shared_ptr<lumo::sequenceDenoise> denoise_;
  FErrorPtr error_ = kWrexNoError;
};

}  // namespace wrex
