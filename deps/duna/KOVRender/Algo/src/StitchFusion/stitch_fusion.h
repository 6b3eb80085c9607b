// Colour fusion maps of one dual-fisheye frame: per panorama pixel, three
// per-channel factors for each lens that make the lenses agree at the seam.
#pragma once

#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "image_cpu_data.h"

namespace kovrender {

class FrameTextureData;
class StitchFusionImpl;

class StitchFusion {
 public:
  struct Result {
    std::shared_ptr<ImageCPUData> leftFusionMapData;   // four floats per pixel, usage 3
    std::shared_ptr<ImageCPUData> rightFusionMapData;  // usage 4
  };

  explicit StitchFusion(int hwAccelFlags);
  ~StitchFusion();
  StitchFusion(const StitchFusion&) = delete;
  StitchFusion& operator=(const StitchFusion&) = delete;

  // The two CV_32FC2 fisheye-to-panorama maps of this frame; false leaves result unchanged.
  bool Process(const std::shared_ptr<FrameTextureData>& frame, const cv::Mat& leftMap, const cv::Mat& rightMap,
               Result& result);
  void SetDebug(int level, const std::string& path);

  StitchFusionImpl* impl() const { return impl_; }

 private:
  StitchFusionImpl* impl_;
};

}  // namespace kovrender
