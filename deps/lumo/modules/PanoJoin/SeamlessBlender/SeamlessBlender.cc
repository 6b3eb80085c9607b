/*
 * Creates one implementation according to the blender type and passes calls on to it. The choice
 * is made once, in the constructor, and an unsupported type leaves the pointer empty instead of
 * throwing. Calls then go through ready(): without an implementation, void calls return with their
 * outputs untouched, int calls return -1 and the two initialisers return an aError built with -3.
 * A few settings bypass the implementation's methods and are written straight into its fields.
 */
#include "SeamlessBlender.h"

#include "SeamlessBlenderBGR.h"
#include "SeamlessBlenderNV12.h"
#include "SeamlessBlenderRaw.h"
#include "SeamlessBlenderYUV420P.h"
#include "llog.h"
#include "seamless_blender_metal.h"

namespace zor {
namespace stitcher {

SeamlessBlender::SeamlessBlender(BLENDERTYPE type, PANOTYPE panoType) : blenderType_(type), panoType_(panoType) {
  switch (type) {
    case BGR_CPU:
      impl_ = std::make_shared<SeamlessBlenderBGR>();
      break;
    case NV12_CPU:
      impl_ = std::make_shared<SeamlessBlenderNV12>();
      break;
    case YUV420P_CPU:
      impl_ = std::make_shared<SeamlessBlenderYUV420P>();
      break;
    case RAW_CPU:
      impl_ = std::make_shared<SeamlessBlenderRaw>();
      break;
    case METAL:
      LLogMessage("SeamlessBlender", "SeamlessBlender", __LINE__, 1).self() << "seamless blender type metal";
      impl_ = std::make_shared<SeamlessBlenderMetal>();
      break;
    default:
      // The GPU back-ends other than Metal are not built.
      LLogMessage("SeamlessBlender", "SeamlessBlender", __LINE__, 3).self() << "lumo: not support blender type";
      break;
  }
  if (impl_) {
    // Both types are handed over here, before a caller can reach the implementation with any other
    // call.
    impl_->setBlenderType(type);
    impl_->setPanoType(panoType);
  }
}

// The caller's name is passed in because __LINE__ gives the line inside this method whichever call
// failed; the name alone tells the calls apart.
bool SeamlessBlender::ready(const char* function) const {
  if (impl_) return true;
  LLogMessage("SeamlessBlender", function, __LINE__, 1).self() << "not supported function:" << function;
  return false;
}

// Expands to two statements, and its return leaves the enclosing method. Use it only as the whole
// body of a braced method: after an if without braces, the second statement would run even when
// the condition is false. The #name text keeps the logged name equal to the method called, and the
// closing semicolon comes from the place of use.
#define ZOR_FORWARD(name, ...)   \
  if (!ready(#name)) return;     \
  impl_->name(__VA_ARGS__)

// The same pattern for methods that return int. A caller cannot tell from -1 alone whether the
// implementation is absent or the forwarded call itself returned -1.
#define ZOR_FORWARD_INT(name, ...) \
  if (!ready(#name)) return -1;    \
  return impl_->name(__VA_ARGS__)

void SeamlessBlender::setGlContext(const lumo::GlContext2Cl& context) { ZOR_FORWARD(setGlContext, context); }
int SeamlessBlender::setFrame(const std::vector<lumo::GpuMem>& planes) { ZOR_FORWARD_INT(setFrame, planes); }
void SeamlessBlender::setSpeed(SPEED speed) { ZOR_FORWARD(setSpeed, speed); }
void SeamlessBlender::setFisheye2SphereMapForStillWake(cv::InputArray map) {
  ZOR_FORWARD(setFisheye2SphereMapForStillWake, map);
}
void SeamlessBlender::setMapSize(int width, int height) { ZOR_FORWARD(setMapSize, width, height); }
void SeamlessBlender::setFisheyeSize(int width, int height) { ZOR_FORWARD(setFisheyeSize, width, height); }
void SeamlessBlender::setBeltImgAccuracyLevel(int level) { ZOR_FORWARD(setBeltImgAccuracyLevel, level); }
void SeamlessBlender::setBeltReadAtTexelCentres(bool on) { ZOR_FORWARD(setBeltReadAtTexelCentres, on); }
void SeamlessBlender::setFisheyeArrangement(FISHEYEARRANGEMENT arrangement) {
  ZOR_FORWARD(setFisheyeArrangement, arrangement);
}
void SeamlessBlender::setBlenderAnlgeRate(float rate) { ZOR_FORWARD(setBlenderAnlgeRate, rate); }
void SeamlessBlender::setSmallestBlendAngle(float degrees) { ZOR_FORWARD(setSmallestBlendAngle, degrees); }
void SeamlessBlender::setDroneFlag(bool on) { ZOR_FORWARD(setDroneFlag, on); }
void SeamlessBlender::setPoliceCamFlag(bool on) { ZOR_FORWARD(setPoliceCamFlag, on); }
void SeamlessBlender::setDynamicAlphaFlag(bool on) { ZOR_FORWARD(setDynamicAlphaFlag, on); }
void SeamlessBlender::setRealTimeRunning(bool on) { ZOR_FORWARD(setRealTimeRunning, on); }
void SeamlessBlender::setStitchModeOfDIS(lumo::StitchModeOfDIS mode) { ZOR_FORWARD(setStitchModeOfDIS, mode); }

lumo::aError SeamlessBlender::init(const std::string& offsetText) {
  // Written out because neither macro fits: one returns no value and the other returns an int,
  // while this method owes its caller an aError.
  if (!ready("init")) return lumo::aError(-3, "");
  return impl_->init(offsetText);
}

lumo::aError SeamlessBlender::initDynamicStitcher(int mode, int secondSetting, std::string offsetText,
                                                  bool handExclusion, bool switch1, bool switch2, bool switch3,
                                                  int blockRows, int blockCols) {
  if (!ready("initDynamicStitcher")) return lumo::aError(-3, "");
  // offsetText was taken by value, so it can be moved on without touching the caller's string; it
  // must not be read here afterwards.
  return impl_->initDynamicStitcher(mode, secondSetting, std::move(offsetText), handExclusion, switch1, switch2,
                                    switch3, blockRows, blockCols);
}

void SeamlessBlender::resetDynamicStitcher() { ZOR_FORWARD(resetDynamicStitcher); }
void SeamlessBlender::resetOpticalFlow() { ZOR_FORWARD(resetOpticalFlow); }
void SeamlessBlender::setOptflowType(OPTFLOWTYPE type) { ZOR_FORWARD(setOptflowType, type); }
int SeamlessBlender::setImage(cv::InputArray image) { ZOR_FORWARD_INT(setImage, image); }
int SeamlessBlender::setFrame(cv::InputArray image) { ZOR_FORWARD_INT(setFrame, image); }
int SeamlessBlender::setFrame(cv::InputArray left, cv::InputArray right) { ZOR_FORWARD_INT(setFrame, left, right); }
void SeamlessBlender::getLeftAlpha(cv::InputOutputArray out) { ZOR_FORWARD(getLeftAlpha, out); }
void SeamlessBlender::getRightAlpha(cv::InputOutputArray out) { ZOR_FORWARD(getRightAlpha, out); }
void SeamlessBlender::getLeftTemplateAlpha(cv::InputOutputArray out, MAPTYPE type) {
  ZOR_FORWARD(getLeftTemplateAlpha, out, type);
}
int SeamlessBlender::getAlphaIndex() { ZOR_FORWARD_INT(getAlphaIndex); }
void SeamlessBlender::getLeftMap(cv::InputOutputArray out, MAPTYPE type) { ZOR_FORWARD(getLeftMap, out, type); }
void SeamlessBlender::getRightMap(cv::InputOutputArray out, MAPTYPE type) { ZOR_FORWARD(getRightMap, out, type); }
void SeamlessBlender::getSphere2LineMap(cv::InputOutputArray left, cv::InputOutputArray right) {
  ZOR_FORWARD(getSphere2LineMap, left, right);
}
void SeamlessBlender::getLine2SphereMap(cv::InputOutputArray out) { ZOR_FORWARD(getLine2SphereMap, out); }
void SeamlessBlender::getFlow(cv::InputOutputArray x, cv::InputOutputArray y) { ZOR_FORWARD(getFlow, x, y); }
void SeamlessBlender::calcFisheyeLuminaceCompensateAlpha(cv::InputOutputArray out, int width, int height) {
  ZOR_FORWARD(calcFisheyeLuminaceCompensateAlpha, out, width, height);
}
void SeamlessBlender::calcFisheyeMaskv(std::vector<cv::Mat>& masks, int width, int height, float angle) {
  // The implementation takes a fifth argument that callers of this class cannot choose; it is
  // fixed at -1.0f.
  ZOR_FORWARD(calcFisheyeMaskv, masks, width, height, angle, -1.0f);
}

#undef ZOR_FORWARD
#undef ZOR_FORWARD_INT

void SeamlessBlender::setTARNVOStandUpFlag(bool on) {
  // This cut runs from -290 to 110, a span of 400. The bullet time and 4K selfie flags use the
  // same span shifted down by 90, from -380 to 20.
  setBeltFlag("setTARNVOStandUpFlag", &SeamlessBlenderBase::standUpFlag, on, -290.f, 110.f);
}

void SeamlessBlender::setTARNYUL2ColdShoeFlag(int mode) {
  // Stores an int mode rather than a bool and leaves the belt's cut alone, so it does not go
  // through setBeltFlag.
  if (ready("setTARNYUL2ColdShoeFlag")) impl_->coldShoeFlag = mode;
}

// A flag that, when set, also moves the belt's cut along the seam.
void SeamlessBlender::setBeltFlag(const char* function, bool SeamlessBlenderBase::*flag, bool on, float begin,
                                  float end) {
  // The check has to come first, since the member pointer is applied to *impl_ in the next
  // statement.
  if (!ready(function)) return;
  (*impl_).*flag = on;
  // Turning a flag off clears that flag and nothing else: after stand-up is set and cleared, the
  // cut still reads -290 to 110. With several flags on, the cut is the one written by the latest
  // call that passed true.
  if (on) {
    impl_->beltVerticalFovBegin = begin;
    impl_->beltVerticalFovEnd = end;
  }
}

void SeamlessBlender::setBulletTimeVideoFlag(bool on) {
  // Writes the same cut as set4KSelfiVideoFlag, so the order of those two calls does not matter
  // for the belt.
  setBeltFlag("setBulletTimeVideoFlag", &SeamlessBlenderBase::bulletTimeVideoFlag, on, -380.f, 20.f);
}

void SeamlessBlender::set4KSelfiVideoFlag(bool on) {
  setBeltFlag("set4KSelfiVideoFlag", &SeamlessBlenderBase::selfie4KVideoFlag, on, -380.f, 20.f);
}

void SeamlessBlender::setBeltImgIntensityAdjustFlag(bool on) {
  if (ready("setBeltImgIntensityAdjustFlag")) impl_->beltImgIntensityAdjustFlag = on;
}

void SeamlessBlender::setBlendUsingFisheyeMask(bool on) {
  if (ready("setBlendUsingFisheyeMask")) impl_->blendUsingFisheyeMask = on;
}

void SeamlessBlender::getBeltSize(int& width, int& height) {
  // On this path width and height keep the caller's values, so initialise them before the call.
  // AsyncMapUpdaterCpu::init passes its own fields, which already hold defaults.
  if (!ready("getBeltSize")) return;
  width = impl_->beltWidth;
  height = impl_->beltHeight;
}

}  // namespace stitcher
}  // namespace zor
