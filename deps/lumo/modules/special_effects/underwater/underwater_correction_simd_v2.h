// CPU stages of the version-2 correction on 4-channel images, with SSE4.1 passes where the
// processor has them: compensation with brightening and the transmission front end.
#pragma once

#include "underwater_correction_base.h"

namespace lumo {

namespace underwater_internal {
// Tests and benchmarks force the per-pixel loops with false.
void SetVectorPathEnabled(bool enabled);
// The switch and SSE4.1 support together.
bool VectorPathActive();
}  // namespace underwater_internal

class UnderwaterCorrectionSimdV2 : public UnderwaterCorrectionBase {
 public:
  using UnderwaterCorrectionBase::UnderwaterCorrectionBase;

  // Channel means of a 1-in-16 sample, the skip test, then the compensation with brightening.
  void ChannelCompensateBrighten(const cv::Mat& in_img, cv::Mat& out, int blue_index);
  void ChannelCompensateBgraSimd(const cv::Mat& src, cv::Mat& out, float mean_b, float mean_g, float mean_r,
                                 int blue_index);
  // Refined transmission map at haze size; updates the carried light.
  void HazeTransmissionMapCalc(const cv::Mat& img, cv::Mat& map);

  // 4-channel forms (they hide the base's 3-channel ones).
  cv::Mat DarkChannel(const cv::Mat& img);
  cv::Vec<float, 3> AtmosphericLight(const cv::Mat& img, const cv::Mat& grey, const cv::Mat& dark) const;
  cv::Mat TransmissionMap(const cv::Mat& img, cv::Vec<float, 3> light) const;
};

}  // namespace lumo
