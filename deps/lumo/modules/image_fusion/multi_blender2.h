// Multi-band blend: each image's Laplacian pyramid weighted by its weight map's
// Gaussian pyramid, collapsed and added into the caller's output.
#pragma once

#include <mutex>
#include <opencv2/core.hpp>
#include <vector>

namespace lumo {

class MultiBlender2 {
 public:
  // Adds the blend of `images` (weights of type CV_32F with each image's
  // channels) to `output`, which has the images' size and CV_32F type.
  void PyramidBlend(const std::vector<cv::Mat>& images, const std::vector<cv::Mat>& weights, cv::Mat& output);

 private:
  std::mutex mutex_;
};

// Levels of the pyramid of an image of this size (down to 1 x 1, at least two).
int PyramidLevels(cv::Size size);

}  // namespace lumo
