// Shared state of the single-image HDR implementations and the CPU steps that turn a
// frame into an enhanced luminance at the working size: three virtual exposures of the
// frame's luminance, their well-exposedness weights and their pyramid fusion.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

#include "lumo_error.h"
#include "lumo_types.h"
#include "multi_blender2.h"

namespace lumo {

class singleImageHdrBase {
 public:
  singleImageHdrBase();
  virtual ~singleImageHdrBase();

  // Working-size set-up (implementations override it with the frame size and call this
  // one with the working size); always code 0.
  virtual aError init(int width, int height);
  virtual aError hdrImage(const cv::Mat& in, cv::Mat& out) = 0;
  virtual aError hdrVideoFrame(const cv::Mat& in, cv::Mat& out) = 0;

  // BGR24, BGRA32 and YUV420; anything else -10 "unsupport pixel format".
  aError setPixelFormat(ePixelFormat fmt);
  // Tables of the second version: closeness map and tone curve.
  void initV2Maps();
  void convertInput(const cv::Mat& frame, cv::Mat& luma, cv::Mat& bgra);
  void makeI2(const cv::Mat& I1, cv::Mat& I2);
  void makeI3(const cv::Mat& I1, cv::Mat& I3);
  void calSkinConfidence(const cv::Mat& bgra, cv::Mat& confidence);
  void calWeights(const std::vector<cv::Mat>& exposures, std::vector<cv::Mat>& weights);
  // The first version's luminance pipeline; an empty frame reuses the current I1.
  void cpuStep(const cv::Mat& frame, cv::Mat& bgra);
  void convertOutput(cv::Mat& image);

  // Working size of a frame: longer side 480, each side rounded and made even, at least 2.
  static cv::Size WorkingSize(int width, int height);

  ePixelFormat pixelFormat() const { return pixelFormat_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int workWidth() const { return workWidth_; }
  int workHeight() const { return workHeight_; }

 protected:
  // The fusion of exposures_ under weights_ into hdrLuma_ (cleared first).
  void fuseExposures();
  // Skin weighting of the fusion weights.
  void protectSkin();

  cv::Mat hdrLuma_;
  std::vector<cv::Mat> exposures_;
  cv::Mat bgraFrame_;
  std::vector<cv::Mat> weights_;
  std::vector<std::vector<float>> weightLuts_;
  float detailMix_ = 0.3f;
  float strength_ = 1.0f;
  ePixelFormat pixelFormat_ = ePixelFormat::BGR24;
  std::vector<uint8_t> toneLutV2_;
  cv::Mat closenessMap_;
  MultiBlender2 blender_;
  int width_ = 0, height_ = 0;
  int workWidth_ = 0, workHeight_ = 0;
  cv::Mat guide_;
  cv::Mat meanI_, meanII_;
  cv::Mat varI_;
  cv::Mat coefA_, coefB_;
  cv::Mat meanA_, meanB_;
  cv::Mat baseLayer_;
  cv::Mat detailLayer_;
  cv::Mat skinConfidence_;
  bool skinProtect_ = false;
  // Fusion of each exposure on its own, summed in a fixed order.
  std::vector<cv::Mat> fusedParts_;
};

}  // namespace lumo
