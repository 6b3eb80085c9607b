// Coarse-to-fine flow at half resolution with two propagation sweeps per level.
#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace lumo {
namespace flow {

class RingFlow {
 public:
  enum DirectionHint : int32_t {
    kHintNone = 0,
    kHintRight = 1,
    kHintDown = 2,
    kHintLeft = 3,
    kHintUp = 4,
    kHintAny = 5,
  };

  explicit RingFlow(DirectionHint hint = kHintAny) : hint_(hint) {}

  // Flow from first to second; with a motion mask the incoming flow is the
  // prior that static pixels mostly keep.
  void calc(const cv::Mat& first, const cv::Mat& second, cv::Mat& flow, const cv::Mat& mask) const;

  std::vector<cv::Mat> buildPyramid(const cv::Mat& image) const;
  void patchMatch(const cv::Mat& I0, const cv::Mat& I1, cv::Mat& flow, const cv::Mat& prior) const;
  void adjustInitialFlow(const cv::Mat& I0, const cv::Mat& I1, cv::Mat& flow, DirectionHint hint) const;
  static float computePatchError(const cv::Mat& I0, int x0, int y0, const cv::Mat& I1, int x1, int y1);
  static float flowCost(const cv::Mat& I0, const cv::Mat& I1, const cv::Mat& I0dx, const cv::Mat& I0dy,
                        const cv::Mat& I1dx, const cv::Mat& I1dy, int x, int y, cv::Vec2f blurred, cv::Vec2f f);
  void sweepTopLeft(const cv::Mat& I0, const cv::Mat& I1, const cv::Mat& I0dx, const cv::Mat& I0dy,
                    const cv::Mat& I1dx, const cv::Mat& I1dy, cv::Mat& flow, const cv::Mat& prior,
                    const cv::Mat& blurred) const;
  void sweepBottomRight(const cv::Mat& I0, const cv::Mat& I1, const cv::Mat& I0dx, const cv::Mat& I0dy,
                        const cv::Mat& I1dx, const cv::Mat& I1dy, cv::Mat& flow, const cv::Mat& prior,
                        const cv::Mat& blurred) const;

  DirectionHint hint_;
};

}  // namespace flow
}  // namespace lumo
