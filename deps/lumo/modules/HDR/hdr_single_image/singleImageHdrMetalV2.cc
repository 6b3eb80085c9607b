#include "singleImageHdrMetalV2.h"

namespace lumo {

singleImageHdrMetalV2::singleImageHdrMetalV2() = default;
singleImageHdrMetalV2::~singleImageHdrMetalV2() = default;

aError singleImageHdrMetalV2::init(int, int) { return aError(-3, "single image hdr metal not available in this build"); }
aError singleImageHdrMetalV2::hdrImage(const cv::Mat&, cv::Mat&) { return aError(-3, "single image hdr metal not available in this build"); }
aError singleImageHdrMetalV2::hdrVideoFrame(const cv::Mat&, cv::Mat&) { return aError(-3, "single image hdr metal not available in this build"); }
void singleImageHdrMetalV2::setSrcTexture(const std::vector<CVPixelBufferRef>&) {}
void singleImageHdrMetalV2::setDstTexture(const CVPixelBufferRef&) {}
aError singleImageHdrMetalV2::update(bool) { return aError(-3, "single image hdr metal not available in this build"); }

}  // namespace lumo
