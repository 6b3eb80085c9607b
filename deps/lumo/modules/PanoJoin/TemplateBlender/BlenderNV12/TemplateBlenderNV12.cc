/*
 * Turns a logo into a Y plane and an interleaved UV plane for the two-list setLogoImage overload;
 * a refused logo returns before that call.
 */
#include "TemplateBlenderNV12.h"

#include "logo_planes.h"

namespace zor {
namespace stitcher {

void TemplateBlenderNV12::setLogoImage(cv::InputArray logo) {
  std::vector<cv::Mat> yuv;
  cv::Mat alpha;
  if (!splitLogoYuv(logo, "deps/lumo/modules/PanoJoin/TemplateBlender/BlenderNV12/TemplateBlenderNV12", yuv, alpha)) {
    return;
  }
  cv::Mat uv;
  cv::merge(std::vector<cv::Mat>{yuv[1], yuv[2]}, uv);
  setLogoImage({yuv[0], uv}, {alpha, alpha});
}

}  // namespace stitcher
}  // namespace zor
