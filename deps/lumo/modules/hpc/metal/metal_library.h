// Kernel library compiled from source, its functions and compute pipeline states.
#pragma once

#include <cstdint>

#include "metal_resource.h"

namespace lumo {

// A null source is compiled as an empty string.
class MetalLibrary : public MetalResourceOnDevice {
 public:
  aError Create(std::shared_ptr<MetalDevice> device, const char* source);
};

// Takes its device from the library, so the two always agree.
class MetalFunction : public MetalResourceOnDevice {
 public:
  aError Create(std::shared_ptr<MetalLibrary> library, const char* name);
};

class MetalComputePipelineState : public MetalResourceOnDevice {
 public:
  aError Create(std::shared_ptr<MetalDevice> device, const MetalFunction& function);
  // 0 until Create has succeeded, and ComputeThreadgroupLayout does not accept 0 as its W, so a
  // pipeline must be created before its dispatch is sized.
  uint32_t GetThreadExecutionWidth() const { return thread_execution_width_; }
  uint32_t GetMaxTotalThreadsPerThreadgroup() const { return max_total_threads_per_threadgroup_; }

 private:
  uint32_t thread_execution_width_ = 0;
  uint32_t max_total_threads_per_threadgroup_ = 0;
};

}  // namespace lumo
