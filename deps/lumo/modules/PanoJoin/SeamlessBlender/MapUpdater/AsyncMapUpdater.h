// Applies a seam flow measured earlier to another pair of fisheye-to-sphere maps, with the belt
// geometry of the seamless blender that measured it.
#pragma once

#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>

namespace zor {

// Compute platform of the updater; only the CPU (0) has an implementation.
enum PLATFORM : int32_t {
  PLATFORM_CPU = 0,
  PLATFORM_CUDA = 2,
};

namespace stitcher {

class SeamlessBlender;

class AsyncMapUpdaterBase {
 public:
  virtual ~AsyncMapUpdaterBase() = default;
  virtual void init(SeamlessBlender& blender) = 0;
  virtual void init(cv::InputArray leftSphere2Line, cv::InputArray rightSphere2Line, cv::InputArray line2Sphere,
                    cv::InputArray leftAlpha, cv::InputArray rightAlpha, int beltWidth, int beltHeight) = 0;
  virtual void setFlow(cv::InputArray first, cv::InputArray second) = 0;
  virtual void updateFisheye2SphereMapUsingLastFlow(cv::InputOutputArray left, cv::InputOutputArray right) = 0;
};

class AsyncMapUpdaterCpu : public AsyncMapUpdaterBase {
 public:
  void init(SeamlessBlender& blender) override;
  void init(cv::InputArray leftSphere2Line, cv::InputArray rightSphere2Line, cv::InputArray line2Sphere,
            cv::InputArray leftAlpha, cv::InputArray rightAlpha, int beltWidth, int beltHeight) override;
  void setFlow(cv::InputArray first, cv::InputArray second) override;
  // Rewrites the blend zone of both maps in place; nothing before init and setFlow.
  void updateFisheye2SphereMapUsingLastFlow(cv::InputOutputArray left, cv::InputOutputArray right) override;

  int beltWidth = 180;
  int beltHeight = 3240;
  cv::Mat leftFisheye2LineMap, rightFisheye2LineMap;
  cv::Mat leftSphere2LineMap, rightSphere2LineMap;
  cv::Mat line2SphereMap;
  cv::Mat leftAlpha, rightAlpha;
  cv::Mat flowX, flowY;
};

class AsyncMapUpdater {
 public:
  explicit AsyncMapUpdater(PLATFORM platform);

  // Without an implementation these leave everything untouched.
  void init(SeamlessBlender& blender);
  void setFlow(cv::InputArray first, cv::InputArray second);
  void updateFisheye2SphereMapUsingLastFlow(cv::InputOutputArray left, cv::InputOutputArray right);

  PLATFORM platform;
  std::shared_ptr<AsyncMapUpdaterBase> implementation;
};

}  // namespace stitcher
}  // namespace zor
