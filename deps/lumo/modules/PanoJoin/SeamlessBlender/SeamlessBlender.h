// The one entry point of seam-corrected stitching: picks the implementation for the blender type
// and forwards every call to it. Without an implementation every call answers unsupported.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "SeamlessBlenderBase.h"

namespace zor {
namespace stitcher {

class SeamlessBlender {
 public:
  SeamlessBlender(BLENDERTYPE type, PANOTYPE panoType);
  ~SeamlessBlender() = default;

  void setGlContext(const lumo::GlContext2Cl& context);
  int setFrame(const std::vector<lumo::GpuMem>& planes);
  void setSpeed(SPEED speed);
  void setFisheye2SphereMapForStillWake(cv::InputArray map);
  void setMapSize(int width, int height);
  void setFisheyeSize(int width, int height);
  void setBeltImgAccuracyLevel(int level);
  // The belts read the lenses at map * size - 0.5, where a drawing through the maps reads them.
  void setBeltReadAtTexelCentres(bool on);
  void setFisheyeArrangement(FISHEYEARRANGEMENT arrangement);
  void setBlenderAnlgeRate(float rate);
  void setSmallestBlendAngle(float degrees);
  void setDroneFlag(bool on);
  void setPoliceCamFlag(bool on);
  void setDynamicAlphaFlag(bool on);
  void setRealTimeRunning(bool on);
  void setStitchModeOfDIS(lumo::StitchModeOfDIS mode);
  lumo::aError init(const std::string& offsetText);
  lumo::aError initDynamicStitcher(int mode, int secondSetting, std::string offsetText, bool handExclusion,
                                   bool switch1, bool switch2, bool switch3, int blockRows, int blockCols);
  void resetDynamicStitcher();
  void resetOpticalFlow();
  void setOptflowType(OPTFLOWTYPE type);
  int setImage(cv::InputArray image);
  int setFrame(cv::InputArray image);
  // A matrix would also convert to the plane list.
  int setFrame(const cv::Mat& image) { return setFrame(cv::InputArray(image)); }
  int setFrame(cv::InputArray left, cv::InputArray right);
  void getLeftAlpha(cv::InputOutputArray out);
  void getRightAlpha(cv::InputOutputArray out);
  void getLeftTemplateAlpha(cv::InputOutputArray out, MAPTYPE type);
  int getAlphaIndex();
  void getLeftMap(cv::InputOutputArray out, MAPTYPE type);
  void getRightMap(cv::InputOutputArray out, MAPTYPE type);
  void getSphere2LineMap(cv::InputOutputArray left, cv::InputOutputArray right);
  void getLine2SphereMap(cv::InputOutputArray out);
  void getFlow(cv::InputOutputArray x, cv::InputOutputArray y);
  void calcFisheyeLuminaceCompensateAlpha(cv::InputOutputArray out, int width, int height);
  void calcFisheyeMaskv(std::vector<cv::Mat>& masks, int width, int height, float angle);

  // Settings written straight into the implementation.
  void setTARNVOStandUpFlag(bool on);
  void setTARNYUL2ColdShoeFlag(int mode);
  void setBulletTimeVideoFlag(bool on);
  void set4KSelfiVideoFlag(bool on);
  void setBeltImgIntensityAdjustFlag(bool on);
  void setBlendUsingFisheyeMask(bool on);
  void getBeltSize(int& width, int& height);

  // The implementation, empty for an unsupported blender type.
  const std::shared_ptr<SeamlessBlenderBase>& implementation() const { return impl_; }

 private:
  // False, with one information line naming the call, when there is no implementation.
  bool ready(const char* function) const;
  void setBeltFlag(const char* function, bool SeamlessBlenderBase::*flag, bool on, float begin, float end);

  std::shared_ptr<SeamlessBlenderBase> impl_;
  BLENDERTYPE blenderType_;
  PANOTYPE panoType_;
};

}  // namespace stitcher
}  // namespace zor
