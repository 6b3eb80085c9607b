/*
 * Keeps the settings blenders have in common and gives a logged refusal for each operation a
 * derived blender may leave out. setOffset fills the lens data from one string, and setFisheyeSize
 * then uses its lens count. The belt size follows from setBlendAngle, which sets the full width,
 * and setSpeed, which scales the full size down; setMultiResMatchFlag overwrites the result, so
 * the last call decides. The refusing defaults change no state: they log, and return an error
 * where they have a return value.
 */
#include "SeamlessBlenderBase.h"

#include <algorithm>

#include "lens_table.h"
#include "llog.h"

namespace zor {

std::string blenderTypeName(BLENDERTYPE type) {
  // The enum value is the index, so the names must stay in the order of the enumerators. There are
  // 19 names; a value of 19 or a negative one gets the fallback text with its number.
  static const char* const names[] = {"BGR_CPU",        "BGR_CUDA",        "BGR_OPENCL",      "BGR_OPENCL2",
                                      "NV12_CPU",       "NV12_CUDA",       "NV12_CUDA_ARRAY", "NV12_OPENCL",
                                      "NV12_OPENCL2",   "YUV420P_CPU",     "YUV420P_CUDA",    "YUV420P_OPENCL",
                                      "YUV420P_OPENCL2", "RAW_CPU",        "RAW_CUDA",        "RAW_OPENCL",
                                      "RAW_OPENCL2",    "OPENCL2_SVM",     "VULKAN"};
  if (type >= 0 && type < static_cast<int>(sizeof names / sizeof names[0])) return names[type];
  return "UNKONW BLENDERTYPE:" + std::to_string(static_cast<int>(type));
}

namespace stitcher {

// __LINE__ is the line of this helper for every caller, so the function name is what tells the log
// entries apart.
void logNotSupported(const char* function, const std::string& text) {
  LLogMessage("SeamlessBlenderBase", function, __LINE__, 1).self() << text;
}

namespace {

// Variant for the getters and calc functions that repeats the name in the message text.
void notSupportedFunction(const char* name) {
  logNotSupported(name, std::string("not supported function:") + name);
}

}  // namespace

void SeamlessBlenderBase::setOffset(const std::string& text) {
  offsetString = text;
  // The string has to be set before the getters below, which read their values back from offset.
  offset.setOffset(text);
  offset.getLensType(lensTypes);
  offset.getVersion(lensVersion);
  offset.getEuler(eulerAngles[0], eulerAngles[1], eulerAngles[2]);
  offset.getCircle(circleCenterX, circleCenterY, circleRadius);
  offset.getSize(offsetImageWidths, offsetImageHeights);
  // Emptied first so that a second offset does not append to the first; afterwards lensFovs runs
  // parallel to lensTypes.
  lensFovs.clear();
  for (auto type : lensTypes) lensFovs.push_back(static_cast<float>(getLensFov(type)));
  // Starting from 0 gives a defined count even if the call leaves n alone, and setFisheyeSize
  // treats 0 as unknown.
  int n = 0;
  offset.getCircleNum(n);
  lensCount = n;
  offsetVersion = offset.getOffsetVersion();
}

// Scales from the full size, not the current one, so repeated calls do not shrink the belt
// further. Adding 0.5 rounds to nearest: a full width of 145 gives 48 for SPEED_FAST and 73 for
// SPEED_MEDIUM. Any other value selects the full size.
void SeamlessBlenderBase::setSpeed(SPEED value) {
  speed = value;
  if (value == SPEED_FAST) {
    beltWidth = static_cast<int>(fullBeltWidth / 3.0f + 0.5f);
    beltHeight = static_cast<int>(fullBeltHeight / 3.0f + 0.5f);
  } else if (value == SPEED_MEDIUM) {
    beltWidth = static_cast<int>(fullBeltWidth * 0.5f + 0.5f);
    beltHeight = static_cast<int>(fullBeltHeight * 0.5f + 0.5f);
  } else {
    beltWidth = fullBeltWidth;
    beltHeight = fullBeltHeight;
  }
}

void SeamlessBlenderBase::setBlendAngle(float degrees) {
  blendAngle = degrees;
  // The result is cut to a whole number: 12 degrees give 16 * 9 = 144. setSpeed must follow to
  // apply the current speed, which makes it 48 for SPEED_FAST.
  fullBeltWidth = beltWidth = static_cast<int>((degrees + 4.f) * 3.f * 3.f);
  setSpeed(speed);
}

// Turning the flag on sets a third of the full size whatever the speed is. Turning it off leaves
// the belt size as it stands until setSpeed or setBlendAngle computes it again, and either of
// those also replaces the third while the flag is on.
void SeamlessBlenderBase::setMultiResMatchFlag(bool on) {
  multiResMatchFlag = on;
  if (!on) return;
  beltWidth = static_cast<int>(fullBeltWidth / 3.0f + 0.5f);
  beltHeight = static_cast<int>(fullBeltHeight / 3.0f + 0.5f);
}

// Clamps to 0 to 1, so 1.4 becomes 1 and -0.2 becomes 0. The argument order of std::max also turns
// NaN into 0.
void SeamlessBlenderBase::setBlenderAnlgeRate(float rate) { blendAngleRate = std::min(1.f, std::max(0.f, rate)); }

void SeamlessBlenderBase::setColorAdjustment(bool on) {
  // The check uses blenderType as it is now, so the type must be set before this call; for types
  // other than these two the request is dropped without a message.
  colorAdjustment = (blenderType == BGR_CPU || blenderType == RAW_CPU) ? on : false;
}

void SeamlessBlenderBase::setFisheyeSize(int width, int height) {
  // Falls back to two lenses and keeps that count. Call setOffset first where the real count
  // matters, because a later setOffset changes lensCount without resizing these lists.
  if (lensCount == 0) lensCount = 2;
  fisheyeWidths.assign(lensCount, width);
  fisheyeHeights.assign(lensCount, height);
}

// These void defaults can report a refusal only through the log; the caller sees no error and the
// setting has no effect.
void SeamlessBlenderBase::setBeltImgAccuracyLevel(int) { logNotSupported("setBeltImgAccuracyLevel", "not supported function"); }
void SeamlessBlenderBase::setBeltReadAtTexelCentres(bool) {
  logNotSupported("setBeltReadAtTexelCentres", "not supported function");
}
void SeamlessBlenderBase::setCudaAsBlenderFlag(bool) { logNotSupported("setCudaAsBlenderFlag", "not supported function"); }
void SeamlessBlenderBase::setFisheye2SphereMap(cv::InputArray) {
  logNotSupported("setFisheye2SphereMap", "not supported function");
}
void SeamlessBlenderBase::setFisheye2SphereMapForStillWake(cv::InputArray) {
  logNotSupported("setFisheye2SphereMapForStillWake", "not supported function");
}
void SeamlessBlenderBase::setTemplateAlpha(cv::InputArray) { logNotSupported("setTemplateAlpha", "not supported function"); }
void SeamlessBlenderBase::setSmallestBlendAngle(float) {
  logNotSupported("setSmallestBlendAngle", "not supported function");
}
void SeamlessBlenderBase::setColorGainMap(cv::Mat) { logNotSupported("setColorGainMap", "not supported function"); }

lumo::aError SeamlessBlenderBase::initDynamicStitcher(int, int, std::string, bool, bool, bool, bool, int, int) {
  logNotSupported("initDynamicStitcher", "not supported function");
  // The one refusal that carries an error object, with code -3 and no text; the int functions
  // return -1.
  return lumo::aError(-3, "");
}
void SeamlessBlenderBase::resetDynamicStitcher() { logNotSupported("resetDynamicStitcher", "not supported function"); }
void SeamlessBlenderBase::resetOpticalFlow() { logNotSupported("resetOpticalFlow", "not supported function"); }
void SeamlessBlenderBase::updateFisheye2SphereMapUsingLastFlow(cv::InputOutputArray, cv::InputOutputArray) {
  logNotSupported("updateFisheye2SphereMapUsingLastFlow", "not supported function");
}

int SeamlessBlenderBase::blendImageWithNotSetImage(cv::InputArray, cv::InputOutputArray) {
  logNotSupported("blendImageWithNotSetImage", "not supported blendImage type");
  return -1;
}
// Overloads log the same function name. Only the message text separates this one from the
// overloads with a bool, and the setFrame overloads cannot be told apart in the log at all.
int SeamlessBlenderBase::blendImage(cv::InputArray, cv::InputOutputArray) {
  logNotSupported("blendImage", "not supported blendImage type");
  return -1;
}
int SeamlessBlenderBase::blendFrame(cv::InputArray, cv::InputOutputArray) {
  logNotSupported("blendFrame", "not supported blendFrame type");
  return -1;
}
int SeamlessBlenderBase::blendFrame(cv::InputArray, cv::InputArray, cv::InputOutputArray) {
  logNotSupported("blendFrame", "not supported blendFrame type");
  return -1;
}
int SeamlessBlenderBase::setImage(cv::InputArray) {
  logNotSupported("setImage", "not supported");
  return -1;
}
int SeamlessBlenderBase::setFrame(cv::InputArray) {
  logNotSupported("setFrame", "not supported");
  return -1;
}
int SeamlessBlenderBase::setFrame(cv::InputArray, cv::InputArray) {
  logNotSupported("setFrame", "not supported");
  return -1;
}
int SeamlessBlenderBase::setFrame(const std::vector<cv::Mat>&) {
  logNotSupported("setFrame", "not supported");
  return -1;
}
int SeamlessBlenderBase::setImage(cv::InputArray, bool) {
  logNotSupported("setImage", "not supported");
  return -1;
}
int SeamlessBlenderBase::setImage(cv::InputArray, cv::InputArray, bool) {
  logNotSupported("setImage", "not supported");
  return -1;
}
int SeamlessBlenderBase::blendImage(cv::InputArray, cv::InputOutputArray, bool) {
  logNotSupported("blendImage", "not supported");
  return -1;
}
int SeamlessBlenderBase::blendImage(cv::InputArray, cv::InputArray, cv::InputOutputArray, bool) {
  logNotSupported("blendImage", "not supported");
  return -1;
}
int SeamlessBlenderBase::blendImageAI(cv::InputArray, cv::InputArray, cv::InputArray, cv::InputOutputArray) {
  logNotSupported("blendImageAI", "not supported");
  return -1;
}

// The refusing getters do not touch their output arrays, so a caller finds whatever was there
// before and should not take a filled array as success.
void SeamlessBlenderBase::getLeftAlpha(cv::InputOutputArray) { notSupportedFunction("getLeftAlpha"); }
void SeamlessBlenderBase::getRightAlpha(cv::InputOutputArray) { notSupportedFunction("getRightAlpha"); }
void SeamlessBlenderBase::getLeftMap(cv::InputOutputArray) { notSupportedFunction("getLeftMap"); }
void SeamlessBlenderBase::getRightMap(cv::InputOutputArray) { notSupportedFunction("getRightMap"); }
void SeamlessBlenderBase::getFish2SphereMap(cv::InputOutputArray) { notSupportedFunction("getFish2SphereMap"); }
void SeamlessBlenderBase::getLeftTemplateAlpha(cv::InputOutputArray, MAPTYPE) {
  notSupportedFunction("getLeftTemplateAlpha");
}
void SeamlessBlenderBase::getRightTemplateAlpha(cv::InputOutputArray, MAPTYPE) {
  notSupportedFunction("getRightTemplateAlpha");
}
void SeamlessBlenderBase::getLeftMap(cv::InputOutputArray, MAPTYPE) { notSupportedFunction("getLeftMap"); }
void SeamlessBlenderBase::getRightMap(cv::InputOutputArray, MAPTYPE) { notSupportedFunction("getRightMap"); }
int SeamlessBlenderBase::getAlphaIndex() {
  notSupportedFunction("getAlphaIndex");
  // No valid index is negative, so the caller can recognise the refusal.
  return -1;
}
void SeamlessBlenderBase::getSphere2LineMap(cv::InputOutputArray, cv::InputOutputArray) {
  notSupportedFunction("getSphere2LineMap");
}
void SeamlessBlenderBase::getLine2SphereMap(cv::InputOutputArray) { notSupportedFunction("getLine2SphereMap"); }
void SeamlessBlenderBase::getFlow(cv::InputOutputArray, cv::InputOutputArray) { notSupportedFunction("getFlow"); }
void SeamlessBlenderBase::getBeltImages(cv::InputOutputArray, cv::InputOutputArray) {
  notSupportedFunction("getBeltImages");
}
void SeamlessBlenderBase::getBeltImages(cv::InputArray, cv::InputArray, cv::InputOutputArray, cv::InputOutputArray) {
  notSupportedFunction("getBeltImages");
}
void SeamlessBlenderBase::calcFisheyeLuminaceCompensateAlpha(cv::InputOutputArray, int, int) {
  notSupportedFunction("calcFisheyeLuminaceCompensateAlpha");
}
void SeamlessBlenderBase::calcFisheyeColorAdjustMap(cv::InputOutputArray, int, int) {
  notSupportedFunction("calcFisheyeColorAdjustMap");
}
// Both the vector and the matrix keep their earlier contents, as do the outputs of the other calc
// defaults.
void SeamlessBlenderBase::calcFisheyeAlphav(std::vector<cv::Mat>&, cv::Mat&, int, int) {
  notSupportedFunction("calcFisheyeAlphav");
}
void SeamlessBlenderBase::calcFisheyeMaskv(std::vector<cv::Mat>&, int, int, float, float) {
  notSupportedFunction("calcFisheyeMaskv");
}

}  // namespace stitcher
}  // namespace zor
