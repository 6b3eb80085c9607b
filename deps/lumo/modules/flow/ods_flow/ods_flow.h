// Coarse-to-fine flow on Scharr gradient images with hexagon propagation.
#pragma once

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

#include "lumo_error.h"

namespace lumo {
namespace flow {

class ODSFlow {
 public:
  virtual ~ODSFlow() = default;
  // Flow from the first to the second 8-bit grey image; code -10 for bad input.
  virtual aError Calc(const cv::_InputArray& I0, const cv::_InputArray& I1, const cv::_InputOutputArray& flow) = 0;
  // A pixel counts as valid where both masks are nonzero. The mask stays in force for later Calc()
  // calls until another is set.
  virtual aError SetValidMask(const cv::_InputArray& mask0, const cv::_InputArray& mask1) = 0;
  virtual aError Reset() = 0;

  static std::shared_ptr<ODSFlow> Create();
};

class ODSFlowImpl : public ODSFlow {
 public:
  aError Calc(const cv::_InputArray& I0, const cv::_InputArray& I1, const cv::_InputOutputArray& flow) override;
  aError SetValidMask(const cv::_InputArray& mask0, const cv::_InputArray& mask1) override;
  aError Reset() override;

  // Fills the level vectors that Calc() reads, so it has to run first.
  void MakePyramid(const cv::Mat& I0, const cv::Mat& I1);
  void HexSearch(const cv::Mat_<uint8_t>& G0x, const cv::Mat_<uint8_t>& G0y, const cv::Mat_<uint8_t>& G1x,
                 const cv::Mat_<uint8_t>& G1y, const cv::Mat_<cv::Vec2f>& prior, int x, int y, int step,
                 cv::Mat_<cv::Vec2f>& flow);
  // Squared gradient differences at (x, y) displaced by v, plus a small penalty for leaving the
  // prior.
  float Loss(const cv::Mat_<uint8_t>& G0x, const cv::Mat_<uint8_t>& G0y, const cv::Mat_<uint8_t>& G1x,
             const cv::Mat_<uint8_t>& G1y, const cv::Mat_<cv::Vec2f>& prior, int x, int y, cv::Vec2f v);

  static constexpr int kLevels = 20;

  // Empty means that no pixel is masked.
  cv::Mat validMask_;
  cv::Size baseSize_;
  // Factor of each level relative to level 0, 0.9 to the power of k.
  std::vector<float> scales_;
  std::vector<cv::Mat_<uint8_t>> gradX0Pyr_, gradY0Pyr_, gradX1Pyr_, gradY1Pyr_, maskPyr_;
  // Flow of each level, in pixels of that level.
  std::vector<cv::Mat_<cv::Vec2f>> flowPyr_;
  bool resetPending_ = true;
};

}  // namespace flow
}  // namespace lumo
