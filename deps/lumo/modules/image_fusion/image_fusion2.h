// Entry to the ratio-map fusion algorithms: builds one back-end for a compute
// type and an algorithm and forwards to it, turning exceptions into results.
#pragma once

#include <memory>
#include <opencv2/core.hpp>

#include "image_fusion_base.h"
#include "lumo_error.h"
#include "lumo_types.h"

namespace lumo {

class ImageFusion2 {
 public:
  // Values outside the list are carried as they are (and build the MVC back-end).
  enum Algo : int { ALGO_MLP = 0, ALGO_MGP = 1, ALGO_MVC = 2 };

  ImageFusion2(eComputeType type, Algo algo);

  aError Init(int width, int height);
  aError GetRatioMapFast(cv::InputArray first, cv::InputArray second, cv::OutputArray first_ratio,
                         cv::OutputArray second_ratio, const cv::Mat mask);

  // The back-end, empty for a compute type without one.
  ImageFusionBase* backend() const { return impl_.get(); }

 private:
  std::shared_ptr<ImageFusionBase> impl_;
};

// Log word of an algorithm value: "mlp", "mgp", "mvc" or "unknown".
const char* FusionAlgoWord(int algo);

}  // namespace lumo
