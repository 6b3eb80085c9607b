// The single entry to dense optical flow: a forward and a backward engine of
// one algorithm, the images' preparation and the FDS set-up and read-outs.
#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <memory>
#include <vector>

#include "dis_flow.h"
#include "fds_flow.h"
#include "ods_flow.h"
#include "ring_flow.h"

namespace lumo {
class BlockFlow;

namespace of {

// Algorithm of both engines; 3, 5 and every other value compute no flow.
enum Algo : int { kDIS = 0, kRingFlow = 1, kODS = 2, kFDS = 4, kBlockFlow = 5 };

// 1 and 2 switch the FDS temporal median filter on (windows 3 and 10).
enum TemporalFilterLevel : int { kTemporalFilterOff = 0, kTemporalFilterShort = 1, kTemporalFilterLong = 2 };

class OpticalFlow {
 public:
  OpticalFlow(Algo algo, bool forwardOnly);

  void init(Algo algo, int width, int height);
  void setMaxDisparity(const std::vector<float>& a, const std::vector<float>& b);
  void setTemporalMedianFilterLevelInDIS(TemporalFilterLevel level);
  void setPatchStrideInDIS(int stride);
  void setUseLowTextureConstraintInDIS(bool use, float threshold);

  // Both flows; I0 and I1 are converted to grey and blurred in place.
  void calc(cv::Mat& I0, cv::Mat& I1, cv::Mat& flowForward, cv::Mat& flowBackward);
  // Both flows of the next frame pair, keeping the previous flow where nothing changed.
  void calcWithMotion(cv::Mat& I0, cv::Mat& I1, cv::Mat& flowForward, cv::Mat& flowBackward);
  void calcMotion(const cv::Mat& I0, const cv::Mat& I1, const cv::Mat& P0, const cv::Mat& P1, cv::Mat& M);
  void setValidRegionMasks(std::vector<cv::Mat>& masks);
  void setDynamicValidRegions(std::vector<cv::Rect>& rects);

  void getVerticalBlockRanges(std::vector<std::vector<int>>& ranges, int height);
  void getVerticalBlockDisparity(std::vector<std::vector<float>>& disparities);
  void mergeSmallDisparityRowsForFDS();

  Algo algo;
  cv::Mat prevI0, prevI1;
  cv::Mat motionMask;
  std::vector<cv::Mat> validRegionMasks;
  std::array<std::shared_ptr<flow::DISOpticalFlow>, 2> disFlow;
  std::array<std::shared_ptr<flow::RingFlow>, 2> ringFlow;
  std::array<std::shared_ptr<flow::ODSFlow>, 2> odsFlow;
  std::array<std::shared_ptr<BlockFlow>, 2> blockFlow;
  std::array<std::shared_ptr<flow::FDSFlow>, 2> fdsFlow;
  int motionThreshold = 10;
  float motionDensity = 0.2f;
  float prevBlendWeight = 0.3f;
  float blurSigma = 1.8f;
  bool useMaxDisparity = false;
  std::vector<float> maxNegativeDisparity{3.4028235e38f, 3.4028235e38f};
  std::vector<float> maxPositiveDisparity{3.4028235e38f, 3.4028235e38f};
  bool resetFlow = false;
  TemporalFilterLevel temporalFilterLevel = kTemporalFilterShort;
  int patchStride = 3;
  bool useLowTextureConstraint = false;
  float lowTextureThreshold = 800.f;
  bool dynamicRegionsActive = false;
  bool restrictMotionToDynamicRegions = false;
  cv::Mat staticValidMask, dynamicValidMask, outsideDynamicMask;

 private:
  void prepare(cv::Mat& I0, cv::Mat& I1, bool blur);
};

}  // namespace of
}  // namespace lumo
