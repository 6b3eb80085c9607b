// Export wrapper of the optical-flow frame interpolator.
#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "ex_mat_color_type.h"

namespace lumo {
class FrameInterp;
}

namespace wrex {

class AlgoFrameInsert {
 public:
  AlgoFrameInsert();
  ~AlgoFrameInsert();

  void SetImageType(ExMatColorType2 type);
  void SetFrame(cv::Mat& image1, cv::Mat& image2);
  // The frame at (index + 1) / (count + 1) of the way from the first to the second frame.
  void GetInterpImage(int index, int count, cv::Mat& out);
  void PanoImageInterp(cv::Mat& pano1, cv::Mat& pano2, int count, std::vector<cv::Mat>& panoInterpImages);

  int image_type_code() const { return imageType_; }

 private:
  std::shared_ptr<lumo::FrameInterp> interp_;
  int imageType_ = 0;
};

}  // namespace wrex
