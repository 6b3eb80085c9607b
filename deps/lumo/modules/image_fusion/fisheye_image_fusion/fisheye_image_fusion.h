// Entry of the fisheye fusion: per frame, one colour-ratio map per lens (B, G,
// R gains of the fisheye-to-sphere map's size) that level the lenses at the seam.
#pragma once

#include <CoreVideo/CoreVideo.h>

#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "fisheye_image_fusion_base.h"
#include "image_fusion2.h"
#include "lumo_error.h"
#include "lumo_types.h"

namespace lumo {

class FisheyeImageFusion {
 public:
  static bool IsComputeTypeSupport(eComputeType type);

  aError Open(ImageFusion2::Algo fusion_algo, eComputeType type);
  void SetPixelFormat(ePixelFormat format);
  void SetColorRange(eColorRange range);
  void SetYuvEncode(eYuvEnc enc);
  aError Init(int width, int height);
  aError SetFish2SphereMap(const cv::Mat& left_map, const cv::Mat& right_map);

  aError GetColorRatioMap(const std::vector<cv::Mat>& left, const std::vector<cv::Mat>& right, cv::Mat& left_ratio,
                          cv::Mat& right_ratio);
  aError GetColorRatioMap(const std::vector<cv::Mat>& frame, cv::Mat& left_ratio, cv::Mat& right_ratio);
  aError GetColorRatioMap(CVPixelBufferRef left, CVPixelBufferRef right, cv::Mat& left_ratio, cv::Mat& right_ratio);
  aError GetColorRatioMap(CVPixelBufferRef frame, cv::Mat& left_ratio, cv::Mat& right_ratio);

  // The back-end, empty until a successful Open.
  FisheyeImageFusionBase* backend() const { return impl_.get(); }

 private:
  template <typename... Args>
  aError Forward(Args&&... args);

  std::shared_ptr<FisheyeImageFusionBase> impl_;
  eComputeType compute_type_ = eComputeType::CPU;
};

}  // namespace lumo
