// Export wrapper of the block-matching denoiser: back-end choice, FError results and the
// "needs more frames" signal.
#pragma once

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "wrex_error.h"

namespace lumo {
class BlockDenoise;
}

namespace wrex {

class AlgoBlockDenoise {
 public:
  struct AlgoBlockDenoiseParam {
    int32_t maxReferFrameNum = 3;
    int32_t referDirection = 1;  // 1 both sides (delayed output), 0 previous frames only
    int32_t width = 0;
    int32_t height = 0;
    int32_t computeType = -1;  // lumo::eComputeType; -1 chooses
    int32_t pixelFormat = 3;   // lumo::ePixelFormat
  };

  AlgoBlockDenoise();
  ~AlgoBlockDenoise();

  FErrorPtr Prepare(std::shared_ptr<AlgoBlockDenoiseParam> param);
  FErrorPtr Reset(int width, int height);
  // again becomes true when the denoiser needs more frames before it gives one.
  FErrorPtr Denoise(const cv::Mat& mat, int refRadius, int noiseLevel, std::vector<cv::Mat>& out, bool& again);
  FErrorPtr DenoiseEof(std::vector<cv::Mat>& out);

 private:
  FErrorPtr Open();

  std::shared_ptr<AlgoBlockDenoiseParam> blockDenoiseParam_;
  std::shared_ptr<lumo::BlockDenoise> denoise_;
};

}  // namespace wrex
