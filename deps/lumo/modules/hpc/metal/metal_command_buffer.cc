/*
 * Takes a command buffer from a queue, lets work be recorded into it, submits it and waits for it.
 * The order is Create, encoding, Commit, WaitUntilCompleted, and the object serves one such run
 * because a second Create is refused.
 */
#include "metal_command_buffer.h"

#include "llog.h"
#include "metal_device.h"
#include "metal_texture.h"

namespace lumo {

aError MetalCommandBuffer::Create(std::shared_ptr<MetalCommandQueue> queue) {
  if (metal_id_) return MetalError("Duplicate create MetalCommandBuffer.");
  MTLHandle buffer = queue ? MTLCommandQueueCommandBuffer(queue->GetMetalId()) : nullptr;
  if (!buffer) return MetalError("Create MetalCommandBuffer failed.");
  metal_id_ = buffer;
  // Read before the move below leaves queue empty.
  device_ = queue->GetDevice();
  queue_ = std::move(queue);
  return aError();
}

aError MetalCommandBuffer::Commit() {
  if (!metal_id_) return MetalError("MetalCommandBuffer is not created.");
  // Returns without waiting for the GPU; Metal accepts no new encoders on this buffer afterwards.
  MTLCommandBufferCommit(metal_id_);
  return aError();
}

aError MetalCommandBuffer::WaitUntilCompleted() {
  if (!metal_id_) return MetalError("MetalCommandBuffer is not created.");
  MTLCommandBufferWaitUntilCompleted(metal_id_);
  return aError();
}

void MetalCommandBuffer::CopyTexture(std::shared_ptr<MetalTexture> src, std::shared_ptr<MetalTexture> dst) {
  MTLHandle src_id = ResolveTexture(src.get());
  if (!src_id) {
    LOG(3) << "lumo: " << __func__ << ": !src_id";
    return;
  }
  MTLHandle dst_id = ResolveTexture(dst.get());
  if (!dst_id) {
    LOG(3) << "lumo: " << __func__ << ": !dst_id";
    return;
  }
  MTLHandle blit = MTLCommandBufferBlitCommandEncoder(metal_id_);
  // The source alone sets the copied size, so the destination must be at least as large.
  MTLSize size = {static_cast<unsigned long>(src->GetWidth()), static_cast<unsigned long>(src->GetHeight()), 1};
  MTLBlitEncoderCopyFromTexture(blit, src_id, 0, 0, MTLOrigin{0, 0, 0}, size, dst_id, 0, 0, MTLOrigin{0, 0, 0});
  // The pass must be ended before another encoder is opened or the buffer is committed.
  MTLEncoderEndEncoding(blit);
  MTLRelease(blit);
}

}  // namespace lumo
