// Seamless blender whose belt resampling runs as one GPU kernel; the seam flow, the map
// correction and the blend stay those of the CPU blender.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "SeamlessBlenderImpl.h"

typedef struct __CVBuffer* CVPixelBufferRef;

namespace lumo {
class MetalContext;
class MetalTexture;
class MetalCommandBuffer;
class MetalComputePipelineState;
}  // namespace lumo

namespace zor {
namespace stitcher {

class SeamlessBlenderMetal : public SeamlessBlenderImpl {
 public:
  SeamlessBlenderMetal();
  ~SeamlessBlenderMetal() override;

  lumo::aError init(const std::string& offsetText) override;
  void setFisheye2SphereMap(cv::InputArray map) override;
  void setFisheye2SphereMapForStillWake(cv::InputArray map) override;
  using SeamlessBlenderImpl::setFrame;
  int setFrame(cv::InputArray in) override;
  int setFrame(cv::InputArray left, cv::InputArray right) override;
  int setFrame(void* left, void* right) override;

  // Source of the map-line kernel: one thread per belt pixel reads both lens images at the
  // positions of the two fisheye-to-belt maps.
  static const char* mapLineKernelSource();

  bool inputsReady = false;
  std::string kernelLibraryName;
  std::shared_ptr<lumo::MetalContext> metalContext;
  std::shared_ptr<lumo::MetalTexture> leftInputTexture, rightInputTexture;
  std::shared_ptr<lumo::MetalTexture> leftMapTexture, rightMapTexture;
  std::shared_ptr<lumo::MetalTexture> leftLineTexture, rightLineTexture;
  std::shared_ptr<lumo::MetalComputePipelineState> mapLinePipeline;
  CVPixelBufferRef lastLeftPixelBuffer = nullptr;
  CVPixelBufferRef lastRightPixelBuffer = nullptr;

 private:
  bool initMapLineInputSources(cv::Size size);
  std::shared_ptr<lumo::MetalCommandBuffer> ConfigKernelMapLineImage();
  lumo::aError MapLineImage(cv::Mat& left, cv::Mat& right);
  void GetFish2LineMap();
  int GetFish2SphereMap(cv::Mat& map, int frameFlag);
  // Both input textures at the frame size; the right one apart from the left.
  bool prepareInputs(cv::Size size, bool separateRight);

  cv::Size inputSize_;
  bool sharedInput_ = false;
};

}  // namespace stitcher
}  // namespace zor
