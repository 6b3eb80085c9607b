// CPU back end of the sequence denoiser: warps the group onto each reference frame with
// its optical flow and averages the luma on four threads.
#pragma once

#include "sequence_denoise_base.h"

namespace lumo {

class sequenceDenoiseCpu : public sequenceDenoiseBase {
 public:
  ~sequenceDenoiseCpu() override;

  aError init(int width, int height, eMediaType media) override;
  aError denoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& outs) override;
  aError denoiseImage(std::vector<cv::Mat>& images, unsigned int refIndex, cv::Mat& out) override;

  void denoiseOneGroup(unsigned int refIndex, std::vector<cv::Mat>& outs);
  void weightAverage(int refIndex, unsigned int begin, unsigned int end, cv::Mat& dst);

 private:
  std::vector<cv::Mat> warped_frames_;
  eMediaType media_type_ = eMediaType::VIDEO;
  cv::Mat pre_filtered_;
};

}  // namespace lumo
