// The per-frame stitcher of dual-fisheye footage: for each frame the UV map
// (where to sample each lens for every panorama pixel), the seam alpha and,
// on stillwake maps, the stabilisation rotation the maps were made for.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <glm/gtc/quaternion.hpp>
#include <opencv2/core.hpp>

#include "algo_types.h"
#include "asset/idx_timed.h"
#include "image_cpu_data.h"
#include "render_model_type.h"

namespace Torvik {
class AppContext;
}

namespace kovrender {

class FrameTextureData;
class Stabilizer;
class StitcherImpl;

class DynamicStitcher {
 public:
  struct Result {
    std::shared_ptr<ImageCPUData> uvMap;     // four floats per pixel, usage 1
    std::shared_ptr<ImageCPUData> alphaMap;  // one float per pixel, usage 2
    std::optional<glm::quat> stabQuatFromStillwake;
  };

  DynamicStitcher(const std::string& lensOffset, int width, int height, double blendAngle, int hwFlags);
  ~DynamicStitcher();
  DynamicStitcher(const DynamicStitcher&) = delete;
  DynamicStitcher& operator=(const DynamicStitcher&) = delete;

  void SetRenderContext(Torvik::AppContext* context);
  void SetStabilizer(const std::shared_ptr<Stabilizer>& stabilizer);
  void SetEnableStillwake(bool enable);
  void SetDynamicStitchAccuracyLevel(int level);
  void SetDroneFlag(bool on);
  void SetBlendOptimize(bool on);
  void SetStitchType(DynamicStitchType type);
  void SetAsyncStitch(bool on);
  void SetStitchInterval(int interval);
  void SetColdShoeMode(ColdShoeMode mode);
  void SetBlendRealTimeRunning(bool on);
  void SetBlendUsingFisheyeMask(bool on);
  void SetBlendDynamicAlphaFlag(bool on);
  void SetStitchModeOfDIS(StitchModeOfDIS mode);
  void SetBeltImgIntensityAdjustFlag(bool on);
  void SetOpticalFlowType(OpticalFlowType type);
  void SetOpticalFlowResolutionLevel(OpticalFlowResolutionLevel level);
  void SetIsYul3Selfie(bool on);
  void SetIsYul3BulletTime(bool on);
  void SetPoliceCameraFlag(bool on);
  void SetDebug(int level, const std::string& path);

  bool IsInited() const;
  void SureInit(const std::shared_ptr<FrameTextureData>& frame);
  // False leaves result unchanged.
  bool Process(const std::shared_ptr<FrameTextureData>& frame, const zor::IdxTimed& time, Result& result);
  std::shared_ptr<ImageCPUData> GetColorAdjustMap(int width, int height);
  std::shared_ptr<ImageCPUData> GetFisheyeAlphaMap(int width, int height, float blendAngle);

  // Splits a UV map into left and right CV_32FC2 maps; merged coordinates back to per-lens ones.
  static void StitchMapFromImageCPUData(const ImageCPUData* data, bool merged, cv::Mat& left, cv::Mat& right);

  StitcherImpl* impl() const { return impl_; }

 private:
  StitcherImpl* impl_;
};

}  // namespace kovrender
