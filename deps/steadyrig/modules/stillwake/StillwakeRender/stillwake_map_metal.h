// The flow map of one lens computed by the Metal kernel "CalcMap".
#pragma once

#include <memory>

#include <opencv2/core.hpp>

#include "stillwake_gpu_param.h"

namespace lumo {
class MetalContext;
class MetalComputePipelineState;
class MetalTexture;
class MetalBuffer;
class MetalCommandBuffer;
}  // namespace lumo

namespace stillwake {

class StillwakeMapMetal {
 public:
  // 0, or -1 without a Metal context or when a resource cannot be made.
  int Init(int width, int height);
  // Starts the job; quats holds 51 x (x, y, z, w). -1 for a map of another size.
  int Submit(const StillwakeGpuParam& param, const double* quats, cv::Mat map);
  // 0 once the job finished and the result was copied into the submitted map.
  int Wait();

 private:
  std::shared_ptr<lumo::MetalContext> context_;
  std::shared_ptr<lumo::MetalComputePipelineState> pipeline_;
  std::shared_ptr<lumo::MetalTexture> mapTexture_;
  std::shared_ptr<lumo::MetalBuffer> paramBuffer_;
  std::shared_ptr<lumo::MetalBuffer> quatBuffer_;
  std::shared_ptr<lumo::MetalCommandBuffer> commandBuffer_;
  cv::Mat result_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace stillwake
