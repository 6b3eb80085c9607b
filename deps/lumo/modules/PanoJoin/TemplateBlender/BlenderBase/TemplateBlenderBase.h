// Interface of the template blenders: configuration, lens data parsed from the offset and the
// default bodies of the operations a variant may not support.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "TemplateBlenderTypes.h"
#include "lens_offset.h"
#include "lumo_error.h"

namespace lumo {
// A declaration is enough because the struct is only passed by reference here; a body that reads
// it needs the full definition.
struct DngImageParams;
}

namespace zor {
namespace stitcher {

// The plain setters store values and build nothing. Templates are built when the derived init
// runs, so configuration belongs before it; the map and alpha code then reads these public members
// directly.
class TemplateBlenderBase {
 public:
  TemplateBlenderBase() = default;
  virtual ~TemplateBlenderBase() = default;

  virtual void setOffset(const std::string& offsetString);
  virtual void setBlendAngle(float degrees) { blendAngle = degrees; }
  virtual void setBlenderType(BLENDERTYPE type) { blenderType = type; }
  virtual void setFisheyeArrangement(FISHEYEARRANGEMENT arrangement) { fisheyeArrangement = arrangement; }
  virtual void setPanoType(PANOTYPE type) { panoType = type; }
  virtual void setSeamFinderFlag(bool on) { seamFinderFlag = on; }
  virtual void setColorAdjustment(bool on);
  virtual void setColorAdjustMethod(int method) { colorAdjustMethod = method; }
  virtual void setSpareFactor(const float& factor) { spareFactor = factor; }
  virtual void setTransformType(TRANSFORMTYPE type) { transformType = type; }
  virtual void setCubeMapSize(int size) { cubeMapSize = size; }
  // Size of one lens's block of the template. Alpha blocks are stacked, so the default 800 by 400
  // with two lenses gives alphas 800 wide and 800 high.
  virtual void setMapSize(int width, int height) {
    mapWidth = width;
    mapHeight = height;
  }
  virtual void setRotation(cv::InputArray rotation) = 0;
  virtual void setLogoImage(cv::InputArray logo) {}
  virtual void setDngImageParams(const lumo::DngImageParams& params) {}
  virtual void setDroneFlag(bool on) { droneFlag = on; }
  virtual void setPoliceCamFlag(bool on) { policeCamFlag = on; }
  virtual int rawPreprocess(const cv::Mat& in, cv::Mat& out) { return 0; }
  virtual void getColorAdjustAlpha(cv::InputOutputArray out) {}
  virtual void getLeftColorAdjustAlpha(cv::InputOutputArray out) {}
  virtual void getRightColorAdjustAlpha(cv::InputOutputArray out) {}
  virtual lumo::aError init(const std::string& offsetString) = 0;
  virtual void setAlpha(cv::InputArray alpha);
  virtual void setFisheye2SphereMap(cv::InputArray map);
  virtual void setFisheye2SphereMapForStillWake(cv::InputArray map);
  virtual void setCudaAsBlenderFlag(bool on);
  virtual void setColorGainMap(const cv::Mat& gains);
  // The store is atomic, so it may come from another thread while a blend is running; the previous
  // value is dropped.
  void cancelBlend() { cancelState.exchange(-1); }
  virtual int blendImage(cv::InputArray in, cv::InputOutputArray out);
  virtual int blendImage(cv::InputArray in, cv::InputArray second, cv::InputOutputArray out);
  virtual void getLeftAlpha(cv::InputOutputArray out);
  virtual void getRightAlpha(cv::InputOutputArray out);
  virtual void getLeftMap(cv::InputOutputArray out);
  virtual void getRightMap(cv::InputOutputArray out);
  virtual void calcFisheyeLuminaceCompensateAlpha(cv::InputOutputArray out, int width, int height, bool flag);
  virtual void calcFisheyeAlphav(std::vector<cv::Mat>& alphas, cv::Mat& indexMap, int width, int height);
  virtual void calcFisheyeMaskv(std::vector<cv::Mat>& masks, int width, int height, float a, float b);
  // Hooks around the template build: TemplateBlenderImpl::init calls beforeInit before it stores
  // the offset text, and afterInit only once all other steps have succeeded.
  virtual void beforeInit() {}
  virtual void afterInit() {}

  bool seamFinderFlag = false;
  bool colorAdjustment = false;
  bool blendUsingFisheyeMask = false;
  bool blendUsingFisheyeAlpha = false;
  bool TARNVOStandUpFlag = false;
  bool twoAlphaFlag = false;
  bool bulletTimeVideoFlag = false;
  bool rawColorOption = false;
  bool policeCamFlag = false;
  // Value 1 hardens the seam low down on both sides, 2 only in the half with sectors 0 to 180, 3
  // only in the other half; 0 or less skips that pass in getAlpha.
  int32_t TARNYUL2ColdShoeFlag = 0;
  TRANSFORMTYPE transformType = TRANSFORMTYPE_EQUIRECT;
  PANOTYPE panoType = PANOTYPE_PANORAMA;
  BLENDERTYPE blenderType = NV12_CPU;
  FISHEYEARRANGEMENT fisheyeArrangement = FISHEYEARRANGEMENT_ONE_IMAGE;
  int32_t colorAdjustMethod = 0;
  Offset offset;
  std::string offsetString;
  std::vector<Lens::LENSTYPE> lensTypes;
  std::vector<float> lensFovs;
  std::vector<float> circleCenterXs, circleCenterYs, circleRadii;
  std::vector<float> rollAngles, pitchAngles, yawAngles;
  std::vector<int32_t> imageWidths, imageHeights;
  Lens::LENSVER lensVersion = static_cast<Lens::LENSVER>(-1);
  int32_t offsetVersion = 0;
  int32_t mapWidth = 800, mapHeight = 400;
  int32_t cubeMapSize = 256;
  int32_t lensCount = 0;
  // Full seam width in degrees: 10 makes the ramp run from 85 to 95 degrees off the lens axis.
  float blendAngle = 10.f;
  // Full seam width straight down for lens types with a narrower bottom. Building alphas caps it
  // at half of the blend angle in use, and may set it to 0 for types 16 and 62.
  float bottomBlendAngle = 2.f;
  bool droneFlag = false;
  float spareFactor = 5.f;
  // An atomic member has no copy operations, so a blender cannot be copied and has to be passed by
  // reference or pointer.
  std::atomic<int32_t> cancelState{0};
};

}  // namespace stitcher
}  // namespace zor
