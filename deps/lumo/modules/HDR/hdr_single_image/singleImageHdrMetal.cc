#include "singleImageHdrMetal.h"

namespace lumo {

singleImageHdrMetal::singleImageHdrMetal() = default;
singleImageHdrMetal::~singleImageHdrMetal() = default;

aError singleImageHdrMetal::init(int, int) { return aError(-3, "single image hdr metal not available in this build"); }
aError singleImageHdrMetal::hdrImage(const cv::Mat&, cv::Mat&) { return aError(-3, "single image hdr metal not available in this build"); }
aError singleImageHdrMetal::hdrVideoFrame(const cv::Mat&, cv::Mat&) { return aError(-3, "single image hdr metal not available in this build"); }
void singleImageHdrMetal::setInputCvPixBuffer(const std::vector<CVPixelBufferRef>&) {}
void singleImageHdrMetal::setOutputCvPixBuffer(const CVPixelBufferRef&) {}
aError singleImageHdrMetal::updateInputCvPixBuffer(bool) { return aError(-3, "single image hdr metal not available in this build"); }

}  // namespace lumo
