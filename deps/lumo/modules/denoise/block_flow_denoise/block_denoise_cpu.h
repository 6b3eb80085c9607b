// CPU back end of the block denoiser: merges each frame of the window with its
// motion-compensated neighbours on the CPU.
#pragma once

#include "block_denoise_base.h"

namespace lumo {

class BlockDenoiseCpu : public BlockDenoiseBase {
 public:
  ~BlockDenoiseCpu() override;

  aError DenoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& out, int ref_radius,
                           int noise_level) override;
  aError DenoiseVideoWithPreFrames(const cv::Mat& frame, std::vector<cv::Mat>& out, int ref_radius,
                                   int noise_level) override;
  aError DenoiseImages(const std::vector<cv::Mat>& noise_frames, cv::Mat& out, int noise_level) override;

  // Denoises window index src_index with the front record's settings into out.
  void DenoiseGroupFast(int src_index, cv::Mat& out);

 private:
  void Deliver(const cv::Mat& yuv, std::vector<cv::Mat>& out);
};

}  // namespace lumo
