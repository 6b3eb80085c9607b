// One-shot command buffer of a queue.
#pragma once

#include "metal_resource.h"

namespace lumo {

class MetalCommandQueue;
class MetalTexture;

class MetalCommandBuffer : public MetalResourceOnDevice {
 public:
  aError Create(std::shared_ptr<MetalCommandQueue> queue);
  aError Commit();
  aError WaitUntilCompleted();
  // Blit pass copying the whole source to the destination's origin.
  void CopyTexture(std::shared_ptr<MetalTexture> src, std::shared_ptr<MetalTexture> dst);

 private:
  std::shared_ptr<MetalCommandQueue> queue_;
};

}  // namespace lumo
