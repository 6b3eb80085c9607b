// Image convolution and box filter kernels encoded between compute passes.
#pragma once

#include <memory>

#include "metal_resource.h"

namespace lumo {

class MetalCommandBuffer;
class MetalTexture;

enum class MetalEdgeMode : int32_t { kZero = 0, kClamp = 1 };

class MPSImageBase {
 public:
  virtual ~MPSImageBase();
  aError Encode2CommandBuffer(std::shared_ptr<MetalCommandBuffer> command_buffer, std::shared_ptr<MetalTexture> src,
                              std::shared_ptr<MetalTexture> dst);
  void AllowReducedPrecision();
  // 0 reads outside pixels as zero; any other value clamps.
  void SetEdgeMode(MetalEdgeMode mode);

 protected:
  MTLHandle kernel_ = nullptr;
  std::shared_ptr<MetalDevice> device_;
};

class MPSConvolution : public MPSImageBase {
 public:
  aError Create(std::shared_ptr<MetalDevice> device, int kernel_width, int kernel_height, const float* weights);
};

class MPSBoxFilter : public MPSImageBase {
 public:
  aError Create(std::shared_ptr<MetalDevice> device, int kernel_width, int kernel_height);
};

}  // namespace lumo
