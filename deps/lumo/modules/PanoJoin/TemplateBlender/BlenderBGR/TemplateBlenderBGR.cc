/*
 * Turns one logo image into one-entry colour and alpha lists; a failed split returns without
 * setting a logo.
 */
#include "TemplateBlenderBGR.h"

#include "logo_planes.h"

namespace zor {
namespace stitcher {

void TemplateBlenderBGR::setLogoImage(cv::InputArray logo) {
  cv::Mat bgr, alpha;
  if (!splitLogoBgr(logo, "TemplateBlenderBGR", bgr, alpha)) return;
  setLogoImage({bgr}, {alpha});
}

}  // namespace stitcher
}  // namespace zor
