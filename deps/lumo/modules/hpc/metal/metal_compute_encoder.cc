/*
 * Records compute dispatches into a command buffer and then makes chosen results visible to the
 * CPU. Each dispatch is a round: set a pipeline state, bind textures and buffers, dispatch. The
 * pending state cpls_ enforces this order, since binding needs it, Dispatch clears it and
 * EndEncoding refuses to run while it is set. Resources bound with sync are collected over the
 * rounds and synchronised in a blit pass when encoding ends.
 */
#include "metal_compute_encoder.h"

#include "lumo_check.h"
#include "metal_buffer.h"
#include "metal_command_buffer.h"
#include "metal_library.h"
#include "metal_texture.h"

namespace lumo {

// Sizes the thread groups from the execution width W and the limit M of threads per group. A 100 x
// 50 image with W = 32 and M = 512 gives groups of 32 x 16 and a grid of 4 x 4.
ThreadgroupLayout ComputeThreadgroupLayout(uint32_t width, uint32_t height, uint32_t W, uint32_t M) {
  ThreadgroupLayout l;
  // A single column turns the group upright so its W threads all fall along the column: height 100
  // with W = 32 needs 4 groups.
  if (width == 1) {
    l.tx = 1;
    l.ty = W;
  } else if (height == 1) {
    l.tx = W;
    l.ty = 1;
  } else {
    l.tx = W;
    l.ty = M / W;
  }
  // Rounding up covers the last partial group, so kernels also run at positions beyond the image,
  // up to 128 x 64 in the example. A zero group side, as when M is below W, yields zero groups
  // instead of a division by zero.
  l.gx = l.tx ? (width + l.tx - 1) / l.tx : 0;
  l.gy = l.ty ? (height + l.ty - 1) / l.ty : 0;
  return l;
}

aError MetalComputeCommandEncoder::Create(std::shared_ptr<MetalCommandBuffer> command_buffer) {
  if (metal_id_) return MetalError("Duplicate create MetalComputeCommandEncoder.");
  if (!command_buffer) return aError(-10, "!command_buffer");
  MTLHandle encoder = MTLCommandBufferComputeCommandEncoder(command_buffer->GetMetalId());
  if (!encoder) return MetalError("Create MetalComputeCommandEncoder failed.");
  metal_id_ = encoder;
  device_ = command_buffer->GetDevice();
  command_buffer_ = std::move(command_buffer);
  return aError();
}

aError MetalComputeCommandEncoder::SetComputePipelineSate(std::shared_ptr<MetalComputePipelineState> cpls) {
  LUMO_FAIL_IF(!cpls, -10);
  // A state still waiting for its dispatch may not be replaced.
  LUMO_FAIL_IF(nullptr != cpls_, -30);
  MTLComputeEncoderSetPipelineState(metal_id_, cpls->GetMetalId());
  cpls_ = std::move(cpls);
  return aError();
}

aError MetalComputeCommandEncoder::SetTexture(std::shared_ptr<MetalTexture> texture, int index, bool sync) {
  LUMO_FAIL_IF(!texture, -10);
  LUMO_FAIL_IF(!cpls_, -30);
  MTLHandle tex_id = ResolveTexture(texture.get());
  LUMO_FAIL_IF(!tex_id, -10);
  MTLComputeEncoderSetTexture(metal_id_, tex_id, static_cast<unsigned long>(index));
  // Only noted here, because synchronising belongs to a blit encoder, which EndEncoding opens
  // later.
  if (sync) sync_textures_.push_back(tex_id);
  return aError();
}

// For textures at hand only as a native handle; the order rules and sync list are the same.
aError MetalComputeCommandEncoder::SetTexture(MTLHandle native_id, int index, bool sync) {
  LUMO_FAIL_IF(!native_id, -10);
  LUMO_FAIL_IF(!cpls_, -30);
  MTLComputeEncoderSetTexture(metal_id_, native_id, static_cast<unsigned long>(index));
  if (sync) sync_textures_.push_back(native_id);
  return aError();
}

aError MetalComputeCommandEncoder::SetBuffer(std::shared_ptr<MetalBuffer> buffer, int index, int offset, bool sync) {
  LUMO_FAIL_IF(!buffer, -10);
  LUMO_FAIL_IF(!cpls_, -30);
  MTLComputeEncoderSetBuffer(metal_id_, buffer->GetMetalId(), static_cast<unsigned long>(offset),
                             static_cast<unsigned long>(index));
  // The whole buffer is synchronised, whatever the offset.
  if (sync) sync_buffers_.push_back(buffer->GetMetalId());
  return aError();
}

aError MetalComputeCommandEncoder::Dispatch(uint32_t width, uint32_t height) {
  LUMO_FAIL_IF(!cpls_, -30);
  // A state without an execution width cannot be dispatched (and would divide by zero).
  const uint32_t thread_execution_width = cpls_->GetThreadExecutionWidth();
  LUMO_FAIL_IF(0 == thread_execution_width, -30);
  ThreadgroupLayout l =
      ComputeThreadgroupLayout(width, height, thread_execution_width, cpls_->GetMaxTotalThreadsPerThreadgroup());
  MTLComputeEncoderDispatchThreadgroups(metal_id_, MTLSize{l.gx, l.gy, 1}, MTLSize{l.tx, l.ty, 1});
  // Ends the round: even the same kernel must be set again before the next dispatch.
  cpls_.reset();
  return aError();
}

aError MetalComputeCommandEncoder::EndEncoding() {
  // Unlike the blit encoder's, a second call here is an error.
  LUMO_FAIL_IF(is_encoded_, -30);
  LUMO_FAIL_IF(nullptr != cpls_, -30);
  // Metal allows one open encoder per command buffer, so the compute pass must end before the blit
  // pass begins.
  MTLEncoderEndEncoding(metal_id_);
  is_encoded_ = true;
  if (sync_textures_.empty() && sync_buffers_.empty()) return aError();
  // Handles are checked before the blit encoder is opened, so a failure here leaves none open.
  for (MTLHandle tex_id : sync_textures_) LUMO_FAIL_IF(!tex_id, -30);
  for (MTLHandle buf_id : sync_buffers_) LUMO_FAIL_IF(!buf_id, -30);
  MTLHandle blit_comand_encoder =
      MTLCommandBufferBlitCommandEncoder(command_buffer_ ? command_buffer_->GetMetalId() : nullptr);
  LUMO_FAIL_IF(!blit_comand_encoder, -30);
  // Takes effect when the command buffer executes; the CPU must wait for completion before
  // reading.
  for (MTLHandle tex_id : sync_textures_) MTLBlitEncoderSynchronizeResource(blit_comand_encoder, tex_id);
  for (MTLHandle buf_id : sync_buffers_) MTLBlitEncoderSynchronizeResource(blit_comand_encoder, buf_id);
  MTLEncoderEndEncoding(blit_comand_encoder);
  MTLRelease(blit_comand_encoder);
  return aError();
}

}  // namespace lumo
