// Test subclasses that reach the protected state of the single-image HDR implementations.
#pragma once

#include "singleImageHdrCpu.h"

namespace lumo {

// The accessors return references to the object's own members, so a test can overwrite a buffer
// between two stages, and they must not outlive the probe. protect() runs the skin step alone, on
// whatever weights and confidence are present.
struct CpuProbe : singleImageHdrCpu {
  explicit CpuProbe(int ver) : singleImageHdrCpu(ver) {}
  std::vector<cv::Mat>& exposures() { return exposures_; }
  std::vector<cv::Mat>& weights() { return weights_; }
  std::vector<std::vector<float>>& weightLuts() { return weightLuts_; }
  std::vector<uint8_t>& toneLut() { return toneLutV2_; }
  cv::Mat& closeness() { return closenessMap_; }
  cv::Mat& hdrLuma() { return hdrLuma_; }
  cv::Mat& skinConfidence() { return skinConfidence_; }
  cv::Mat& reflectance() { return reflectance_; }
  cv::Mat& bgraFrame() { return bgraFrame_; }
  void setSkinProtect(bool on) { skinProtect_ = on; }
  void protect() { protectSkin(); }
};

}  // namespace lumo
