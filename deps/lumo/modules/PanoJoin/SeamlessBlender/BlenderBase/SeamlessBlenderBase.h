// Interface of the seamless blenders: the settings every variant shares, the lens data parsed from
// the offset, and the answers of operations a variant does not offer.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "SeamlessBlenderTypes.h"
#include "lens_offset.h"
#include "lumo_error.h"

namespace lumo {
// Stores what the blenders have in common in public fields: settings written by setters, and lens
// and belt data read by the methods of a derived blender. The inline setters assign or do nothing,
// so none of them rebuilds a map, and a new value counts from the next time a method reads it.
// Only setRotation and init are pure; for the rest a variant overrides what it offers and inherits
// the base answer otherwise, such as -1 from the setFrame forms for GPU planes and raw pointers.
// cancelState is the one atomic field, so other settings must not be changed while another thread
// is blending.
struct DngImageParams;
}

namespace zor {
namespace stitcher {

class SeamlessBlenderBase {
 public:
  SeamlessBlenderBase() = default;
  virtual ~SeamlessBlenderBase() = default;

  virtual void setOffset(const std::string& text);
  virtual void setSpeed(SPEED value);
  virtual void setBlendAngle(float degrees);
  virtual void setPanoType(PANOTYPE type) { panoType = type; }
  virtual void setBlenderType(BLENDERTYPE type) { blenderType = type; }
  virtual void setFisheyeArrangement(FISHEYEARRANGEMENT value) { fisheyeArrangement = value; }
  virtual void setDroneFlag(bool on) { droneFlag = on; }
  virtual void setPoliceCamFlag(bool on) { policeCamFlag = on; }
  virtual void setDynamicAlphaFlag(bool on) { dynamicAlphaFlag = on; }
  virtual void setGlContext(const lumo::GlContext2Cl&) {}
  virtual void setDngImageParams(const lumo::DngImageParams&) {}
  virtual void setBlenderAnlgeRate(float rate);
  virtual void setSeamFinderFlag(bool on) { seamFinderFlag = on; }
  virtual void setColorAdjustment(bool on);
  virtual void setColorAdjustMethod(int method) { colorAdjustMethod = method; }
  virtual void setUnusedValue(const float& value) { unusedValue = value; }
  virtual void setTransformType(TRANSFORMTYPE type) { transformType = type; }
  virtual void setOptflowType(OPTFLOWTYPE type) { optflowType = type; }
  // Stores the size as given, without a range check and without reallocating a map. The defaults
  // of 800 by 400 keep the 2:1 shape of a full equirectangular picture.
  virtual void setMapSize(int width, int height) {
    mapWidth = width;
    mapHeight = height;
  }
  virtual void setBeltImgAccuracyLevel(int level);
  virtual void setBeltReadAtTexelCentres(bool on);
  virtual void setMultiResMatchFlag(bool on);
  virtual void setCudaAsBlenderFlag(bool on);
  virtual void setRealTimeRunning(bool on) { realTimeRunning = on; }
  virtual void setStitchModeOfDIS(lumo::StitchModeOfDIS mode) { stitchModeOfDIS = mode; }
  // The atomic exchange lets another thread ask for the stop while a blend is running. The former
  // value is dropped, so repeated calls leave the same -1.
  virtual void cancelBlend() { cancelState.exchange(-1); }
  virtual void setAIBlendFlag(bool on) { aiBlendFlag = on; }
  virtual void setFisheye2SphereMap(cv::InputArray map);
  virtual void setFisheye2SphereMapForStillWake(cv::InputArray map);
  virtual void setTemplateAlpha(cv::InputArray alpha);
  virtual void setSmallestBlendAngle(float degrees);
  virtual void setColorGainMap(cv::Mat gains);
  virtual void setLogoImage(cv::InputArray) {}
  virtual void setRotation(cv::InputArray rotation) = 0;
  virtual lumo::aError init(const std::string& offsetText) = 0;
  virtual lumo::aError initDynamicStitcher(int mode, int secondSetting, std::string offsetText, bool handExclusion,
                                           bool switch1, bool switch2, bool switch3, int blockRows,
                                           int blockCols);
  virtual void resetDynamicStitcher();
  virtual void resetOpticalFlow();
  virtual void setFisheyeSize(int width, int height);
  virtual void updateFisheye2SphereMapUsingLastFlow(cv::InputOutputArray, cv::InputOutputArray);
  virtual int blendImageWithNotSetImage(cv::InputArray in, cv::InputOutputArray out);
  virtual int blendImage(cv::InputArray in, cv::InputOutputArray out);
  virtual int blendFrame(cv::InputArray in, cv::InputOutputArray out);
  virtual int blendFrame(cv::InputArray left, cv::InputArray right, cv::InputOutputArray out);
  virtual int setImage(cv::InputArray in);
  virtual int setFrame(cv::InputArray in);
  // A matrix would also convert to the list forms.
  int setFrame(const cv::Mat& in) { return setFrame(cv::InputArray(in)); }
  virtual int setFrame(cv::InputArray left, cv::InputArray right);
  virtual int setFrame(const std::vector<cv::Mat>& inputs);
  virtual int setImage(cv::InputArray in, bool frameFlag);
  virtual int setImage(cv::InputArray left, cv::InputArray right, bool frameFlag);
  virtual int blendImage(cv::InputArray in, cv::InputOutputArray out, bool frameFlag);
  virtual int blendImage(cv::InputArray left, cv::InputArray right, cv::InputOutputArray out, bool frameFlag);
  // Answers -1 without a log line, so the return value is the caller's only sign that the planes
  // were not taken.
  virtual int setFrame(const std::vector<lumo::GpuMem>&) { return -1; }
  virtual int setFrame(void*, void*) { return -1; }
  virtual int blendImageAI(cv::InputArray left, cv::InputArray right, cv::InputArray belt, cv::InputOutputArray out);
  virtual void getLeftAlpha(cv::InputOutputArray out);
  virtual void getRightAlpha(cv::InputOutputArray out);
  virtual void getLeftMap(cv::InputOutputArray out);
  virtual void getRightMap(cv::InputOutputArray out);
  virtual void getFish2SphereMap(cv::InputOutputArray out);
  virtual void getLeftTemplateAlpha(cv::InputOutputArray out, MAPTYPE type);
  virtual void getRightTemplateAlpha(cv::InputOutputArray out, MAPTYPE type);
  virtual void getLeftMap(cv::InputOutputArray out, MAPTYPE type);
  virtual void getRightMap(cv::InputOutputArray out, MAPTYPE type);
  virtual int getAlphaIndex();
  virtual void getSphere2LineMap(cv::InputOutputArray left, cv::InputOutputArray right);
  virtual void getLine2SphereMap(cv::InputOutputArray out);
  virtual void getFlow(cv::InputOutputArray x, cv::InputOutputArray y);
  virtual void getBeltImages(cv::InputOutputArray left, cv::InputOutputArray right);
  virtual void getBeltImages(cv::InputArray leftIn, cv::InputArray rightIn, cv::InputOutputArray left,
                             cv::InputOutputArray right);
  virtual void calcFisheyeLuminaceCompensateAlpha(cv::InputOutputArray out, int width, int height);
  virtual void calcFisheyeColorAdjustMap(cv::InputOutputArray out, int width, int height);
  virtual void calcFisheyeAlphav(std::vector<cv::Mat>& alphas, cv::Mat& index, int width, int height);
  virtual void calcFisheyeMaskv(std::vector<cv::Mat>& masks, int width, int height, float a, float halfFov);
  // Raises only the first-frame mark; frameCount, the settings and the lens data stay as they are.
  virtual void resetFrame() { firstFrameFlag = true; }
  // Empty rather than pure, so a variant without work around its initialisation need not override
  // either hook.
  virtual void beforeInit() {}
  virtual void afterInit() {}

  TRANSFORMTYPE transformType = TRANSFORMTYPE_EQUIRECT;
  PANOTYPE panoType = PANOTYPE_PANORAMA;
  BLENDERTYPE blenderType = NV12_CPU;
  // Also decides on belt oversampling in the CPU blender: at SPEED_FULL an accuracy level of 1
  // adds nothing.
  SPEED speed = SPEED_FAST;
  // With this default the colour getBeltImages of the CPU blender returns without output; another
  // arrangement must be set first.
  FISHEYEARRANGEMENT fisheyeArrangement = FISHEYEARRANGEMENT_ONE_IMAGE;
  bool droneFlag = false;
  // No setter above takes this flag or the three after droneFlag's neighbours that describe render
  // bounds and video kinds; being public, they can be assigned directly.
  bool standUpFlag = false;
  bool renderBoundFlag = false;
  bool bulletTimeVideoFlag = false;
  bool selfie4KVideoFlag = false;
  bool policeCamFlag = false;
  bool dynamicAlphaFlag = false;
  int32_t coldShoeFlag = 0;
  int32_t colorAdjustMethod = 0;
  std::string offsetString;
  Offset offset;
  std::vector<Lens::LENSTYPE> lensTypes;
  Lens::LENSVER lensVersion = Lens::LENSVER_NONE;
  std::vector<float> lensFovs;
  std::vector<float> circleCenterX, circleCenterY, circleRadius;
  std::vector<float> eulerAngles[3];
  std::vector<int32_t> offsetImageWidths, offsetImageHeights;
  std::vector<int32_t> fisheyeWidths, fisheyeHeights;
  int32_t offsetVersion = 0;
  float blendAngleRate = 1.f;
  int32_t mapWidth = 800, mapHeight = 400;
  int32_t lensCount = 0;
  // Working belt size, the divisor when oversampledSize relates narrowBeltRect to the full belt,
  // so neither side may be zero there. Both sizes start equal, which is a scale of 1.
  int32_t beltWidth = 180, beltHeight = 3240;
  int32_t fullBeltWidth = 180, fullBeltHeight = 3240;
  float blendAngle = 16.f;
  float specialLensBlendAngle = 2.f;
  float beltVerticalFovBegin = -200.f, beltVerticalFovEnd = 200.f;
  // Starts true, so a new blender is in the same state as one after resetFrame.
  bool firstFrameFlag = true;
  // Zero is none of the enumerators, which run from 4 to 6, so no engine is named until
  // setOptflowType stores one. The cast is needed because an enum does not convert from a plain
  // integer.
  OPTFLOWTYPE optflowType = static_cast<OPTFLOWTYPE>(0);
  bool seamFinderFlag = false;
  bool colorAdjustment = false;
  // 0 until a cancel request stores -1. An atomic cannot be copied, which makes every blender
  // non-copyable too; share one through a pointer or reference.
  std::atomic<int32_t> cancelState{0};
  bool realTimeRunning = false;
  lumo::StitchModeOfDIS stitchModeOfDIS = lumo::StitchModeOfDIS_Short;
  bool camBottomFlag = false;
  float camBottomAngle = 20.f;
  bool dynamicBeltFlag = false;
  float renderViewParams[5] = {0, 0, 0, 0, 0};
  bool flowBeltFlag = false;
  bool blendUsingFisheyeMask = false;
  bool blendUsingFisheyeAlpha = false;
  // Forces oversampling of the belts at every speed and accuracy level.
  bool multiResMatchFlag = false;
  // The part of the working belt in use, in pixels of the fisheye-to-line maps. It must lie inside
  // those maps, as OpenCV raises an error on a crop beyond the edge. While its area is 0, the CPU
  // blender's colour getBeltImages returns nothing.
  cv::Rect narrowBeltRect{0, 0, 0, 0};
  bool aiBlendFlag = false;
  bool beltImgIntensityAdjustFlag = false;
  int32_t frameCount = 0;
  float unusedValue = 2.f;
};

// One information line of an operation a blender does not offer.
void logNotSupported(const char* function, const std::string& text);

}  // namespace stitcher
}  // namespace zor
