// Underwater correction on the CPU: the base's steps chained on a BGR copy of each frame.
#pragma once

#include "underwater_correction_base.h"

namespace lumo {

class UnderwaterCorrectionCpuV2 : public UnderwaterCorrectionBase {
 public:
  UnderwaterCorrectionCpuV2(int width, int height);
  ~UnderwaterCorrectionCpuV2() override;

  aError ProcessImage(const cv::Mat& in, cv::Mat& out) override;
  aError ProcessVideoFrame(const cv::Mat& in, cv::Mat& out) override;
  aError ProcessFrame(const cv::Mat& in, cv::Mat& out);

 private:
  cv::Mat work_;
  // The frame in blue, green, red order through the steps; converted into the output at the end,
  // so neither buffer is reallocated from frame to frame.
  cv::Mat bgr_;
};

}  // namespace lumo
