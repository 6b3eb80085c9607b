// Compute pass: one pipeline state per dispatch, then an optional synchronisation blit.
#pragma once

#include <cstdint>
#include <vector>

#include "metal_resource.h"

namespace lumo {

class MetalCommandBuffer;
class MetalComputePipelineState;
class MetalTexture;
class MetalBuffer;

struct ThreadgroupLayout {
  uint32_t tx = 0, ty = 0;  // threads per threadgroup
  uint32_t gx = 0, gy = 0;  // threadgroups per grid
};
// Layout covering a width x height grid for execution width W and at most M threads per
// group. W must not be 0.
ThreadgroupLayout ComputeThreadgroupLayout(uint32_t width, uint32_t height, uint32_t W, uint32_t M);

class MetalComputeCommandEncoder : public MetalResourceOnDevice {
 public:
  aError Create(std::shared_ptr<MetalCommandBuffer> command_buffer);
  aError SetComputePipelineSate(std::shared_ptr<MetalComputePipelineState> cpls);
  aError SetTexture(std::shared_ptr<MetalTexture> texture, int index, bool sync);
  aError SetTexture(MTLHandle native_id, int index, bool sync);
  aError SetBuffer(std::shared_ptr<MetalBuffer> buffer, int index, int offset, bool sync);
  aError Dispatch(uint32_t width, uint32_t height);
  aError EndEncoding();

 private:
  std::shared_ptr<MetalCommandBuffer> command_buffer_;
  std::shared_ptr<MetalComputePipelineState> cpls_;
  std::vector<MTLHandle> sync_buffers_;
  std::vector<MTLHandle> sync_textures_;
  bool is_encoded_ = false;
};

}  // namespace lumo
