/*
 * Turns a lens offset string into the per-lens members that the template code reads, and gives
 * default bodies to operations a blender variant may leave out. setOffset parses through the
 * offset member first and then copies its properties out, so the members describe the offset given
 * last. The default bodies log one line and do nothing else, which lets a derived blender override
 * just the operations it can carry out. setColorAdjustment judges by the blender type chosen
 * before it is called.
 */
#include "TemplateBlenderBase.h"

#include "lens_table.h"
#include "llog.h"

namespace zor {
namespace stitcher {

namespace {

// One information line for an operation this class does not offer.
void notSupported(const char* function, const std::string& text) {
  LLogMessage("TemplateBlenderBase", function, __LINE__, 1).self() << text;
}

}  // namespace

// Leaves the offsetString member alone: init of the derived blender stores the raw text, and
// getAlpha later derives the motion sensor rotation from it. A direct call here therefore
// refreshes the lens data only.
void TemplateBlenderBase::setOffset(const std::string& text) {
  offset.setOffset(text);
  offset.getLensType(lensTypes);
  offset.getVersion(lensVersion);
  offset.getEuler(rollAngles, pitchAngles, yawAngles);
  offset.getCircle(circleCenterXs, circleCenterYs, circleRadii);
  offset.getSize(imageWidths, imageHeights);
  // push_back appends, so without the clear a second offset would add to the fovs of the first and
  // break the index match with lensTypes.
  lensFovs.clear();
  for (auto type : lensTypes) lensFovs.push_back(static_cast<float>(getLensFov(type)));
  int n = 0;
  offset.getCircleNum(n);
  lensCount = n;
  offsetVersion = offset.getOffsetVersion();
}

void TemplateBlenderBase::setColorAdjustment(bool on) {
  switch (blenderType) {
    case BGR_CPU:
    case BGR_CUDA:
    case BGR_OPENCL:
    case BGR_OPENCL2:
    case RAW_CPU:
    case RAW_CUDA:
    case RAW_OPENCL:
    case RAW_OPENCL2:
      colorAdjustment = on;
      break;
    // Every other type, including the default NV12_CPU, ends up off even when on is true, so
    // setBlenderType has to come first. A later change of type does not revisit the flag.
    default:
      colorAdjustment = false;
  }
}

void TemplateBlenderBase::setAlpha(cv::InputArray) { notSupported("setAlpha", "not supported blend type"); }
void TemplateBlenderBase::setFisheye2SphereMap(cv::InputArray) {
  notSupported("setFisheye2SphereMap", "not supported function");
}
void TemplateBlenderBase::setFisheye2SphereMapForStillWake(cv::InputArray) {
  notSupported("setFisheye2SphereMapForStillWake", "not supported function");
}
void TemplateBlenderBase::setCudaAsBlenderFlag(bool) { notSupported("setCudaAsBlenderFlag", "not supported function"); }
void TemplateBlenderBase::setColorGainMap(const cv::Mat&) { notSupported("setColorGainMap", "not supported function"); }
int TemplateBlenderBase::blendImage(cv::InputArray, cv::InputOutputArray) {
  notSupported("blendImage", "not supported this blend type");
  // The output is left untouched; the log line, not the return value, tells that nothing was
  // drawn.
  return 0;
}
int TemplateBlenderBase::blendImage(cv::InputArray, cv::InputArray, cv::InputOutputArray) {
  notSupported("blendImage", "not supported this blend type");
  return 0;
}
void TemplateBlenderBase::getLeftAlpha(cv::InputOutputArray) {
  notSupported("getLeftAlpha", "not supported function:getLeftAlpha");
}
void TemplateBlenderBase::getRightAlpha(cv::InputOutputArray) {
  notSupported("getRightAlpha", "not supported function:getRightAlpha");
}
void TemplateBlenderBase::getLeftMap(cv::InputOutputArray) {
  notSupported("getLeftMap", "not supported function:getLeftMap");
}
void TemplateBlenderBase::getRightMap(cv::InputOutputArray) {
  notSupported("getRightMap", "not supported function:getRightMap");
}
void TemplateBlenderBase::calcFisheyeLuminaceCompensateAlpha(cv::InputOutputArray, int, int, bool) {
  notSupported("calcFisheyeLuminaceCompensateAlpha", "not supported function:calcFisheyeLuminaceCompensateAlpha");
}
void TemplateBlenderBase::calcFisheyeAlphav(std::vector<cv::Mat>&, cv::Mat&, int, int) {
  notSupported("calcFisheyeAlphav", "not supported function:calcFisheyeAlphav");
}
void TemplateBlenderBase::calcFisheyeMaskv(std::vector<cv::Mat>&, int, int, float, float) {
  notSupported("calcFisheyeMaskv", "not supported function:calcFisheyeMaskv");
}

}  // namespace stitcher
}  // namespace zor
