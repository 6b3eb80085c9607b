// Per-frame work of the fisheye fusion on CPU images and pixel buffers.
#pragma once

#include <CoreVideo/CoreVideo.h>

#include "fisheye_image_fusion_base.h"

namespace lumo {

class FisheyeImageFusionCpu : public FisheyeImageFusionBase {
 public:
  explicit FisheyeImageFusionCpu(ImageFusion2::Algo algo) : FisheyeImageFusionBase(algo) {}

  aError GetColorRatioMap(const std::vector<cv::Mat>& left, const std::vector<cv::Mat>& right, cv::Mat& left_ratio,
                          cv::Mat& right_ratio);
  aError GetColorRatioMap(const std::vector<cv::Mat>& frame, cv::Mat& left_ratio, cv::Mat& right_ratio);
  aError GetColorRatioMap(CVPixelBufferRef left, CVPixelBufferRef right, cv::Mat& left_ratio, cv::Mat& right_ratio);
  aError GetColorRatioMap(CVPixelBufferRef frame, cv::Mat& left_ratio, cv::Mat& right_ratio);

 private:
  aError SamplePlanes(const std::vector<cv::Mat>& left, const std::vector<cv::Mat>& right);
  aError SampleBuffers(CVPixelBufferRef left, CVPixelBufferRef right);
  // Recomputes the maps when the band colours changed, else copies the cache.
  aError UpdateRatioMaps(cv::Mat& left_ratio, cv::Mat& right_ratio);
};

}  // namespace lumo
