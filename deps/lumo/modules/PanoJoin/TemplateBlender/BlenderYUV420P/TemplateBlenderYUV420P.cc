/*
 * Splits the logo into Y, U and V planes plus one alpha, which serves all three planes; a failed
 * split leaves the logo unset.
 */
#include "TemplateBlenderYUV420P.h"

#include "logo_planes.h"

namespace zor {
namespace stitcher {

void TemplateBlenderYUV420P::setLogoImage(cv::InputArray logo) {
  std::vector<cv::Mat> yuv;
  cv::Mat alpha;
  if (!splitLogoYuv(logo, "deps/lumo/modules/PanoJoin/TemplateBlender/BlenderYUV420P/TemplateBlenderYUV420P", yuv,
                    alpha)) {
    return;
  }
  setLogoImage({yuv[0], yuv[1], yuv[2]}, {alpha, alpha, alpha});
}

}  // namespace stitcher
}  // namespace zor
