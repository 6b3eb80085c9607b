/*
 * Turns colour input into grey and hands it to getOpFisheye2SphereMap together with
 * fish2SphereMap, passing 0 for a still and 1 for a video frame. Both setters return 0 on success
 * and -1 for refused input or a failed map operation. beforeInit supplies the BGR template
 * blender.
 */
#include "SeamlessBlenderBGR.h"

#include <iostream>

#include <opencv2/imgproc.hpp>

#include "TemplateBlenderBGR.h"
#include "blender_helpers.h"

namespace zor {
namespace stitcher {

void SeamlessBlenderBGR::beforeInit() { templateBlender = std::make_shared<TemplateBlenderBGR>(); }

int SeamlessBlenderBGR::setImage(cv::InputArray in) {
  const int64 start = cv::getTickCount();
  const cv::Mat image = asMat(in);
  // One or two channels have no BGR to convert, and no data nothing to read.
  if (image.empty() || (image.channels() != 3 && image.channels() != 4)) return -1;
  cv::Mat grey;
  cv::cvtColor(image, grey, image.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
  if (getOpFisheye2SphereMap(grey, fish2SphereMap, 0).code != 0) return -1;
  std::cout << "setImage" << " time:"
            << static_cast<double>(cv::getTickCount() - start) / cv::getTickFrequency() << std::endl;
  return 0;
}

int SeamlessBlenderBGR::setFrame(cv::InputArray in) {
  const cv::Mat image = asMat(in);
  if (image.empty()) return -1;
  cv::Mat grey;
  if (image.channels() == 1) {
    // Shares the caller's pixels instead of copying them, so the grey path costs no conversion.
    grey = image;
  } else if (image.channels() == 3) {
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  } else {
    return -1;
  }
  return getOpFisheye2SphereMap(grey, fish2SphereMap, 1).code == 0 ? 0 : -1;
}

}  // namespace stitcher
}  // namespace zor
