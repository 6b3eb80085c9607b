// Static facade of the template blender for callers that hold no blender.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace zor {
namespace stitcher {

class TemplateBlender {
 public:
  // Rotation from the motion sensor's frame to the camera body; rotation untouched when none applies.
  static void getRotationFromIMUToBody(std::string offsetString, cv::Mat& rotation);
};

}  // namespace stitcher
}  // namespace zor
