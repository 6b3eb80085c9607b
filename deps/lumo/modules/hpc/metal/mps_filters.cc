/*
 * Holds one Metal Performance Shaders image kernel per object and encodes it from a source texture
 * into a destination texture. The derived Create methods build the kernel and keep its device; the
 * base class then sets options on it, encodes it and releases it. Create has to succeed before the
 * other calls, because they pass kernel_ on without a test.
 */
#include "mps_filters.h"

#include "metal_command_buffer.h"
#include "metal_device.h"
#include "metal_texture.h"

namespace lumo {

// The kernel goes first, while the device it was created on is still held.
MPSImageBase::~MPSImageBase() {
  MTLRelease(kernel_);
  device_.reset();
}

aError MPSImageBase::Encode2CommandBuffer(std::shared_ptr<MetalCommandBuffer> command_buffer,
                                          std::shared_ptr<MetalTexture> src, std::shared_ptr<MetalTexture> dst) {
  MPSUnaryImageKernelEncode(kernel_, command_buffer ? command_buffer->GetMetalId() : nullptr,
                            src ? src->GetMetalId() : nullptr, dst ? dst->GetMetalId() : nullptr);
  return aError();
}

void MPSImageBase::AllowReducedPrecision() { MPSKernelSetOptions(kernel_, MPSKernelOptionsAllowReducedPrecision); }

void MPSImageBase::SetEdgeMode(MetalEdgeMode mode) {
  MPSKernelSetEdgeMode(kernel_, mode == MetalEdgeMode::kZero ? MPSImageEdgeModeZero : MPSImageEdgeModeClamp);
}

aError MPSConvolution::Create(std::shared_ptr<MetalDevice> device, int kernel_width, int kernel_height,
                              const float* weights) {
  // One object takes one kernel: a call after a success is refused, while a failed call leaves
  // both members unset and may be repeated.
  if (kernel_) return MetalError("Duplicate create MPSConvolution.");
  MTLHandle kernel =
      MPSImageConvolutionCreate(device ? device->GetMetalId() : nullptr, static_cast<unsigned long>(kernel_width),
                                static_cast<unsigned long>(kernel_height), weights);
  if (!kernel) return MetalError("Create MPSConvolution failed.");
  kernel_ = kernel;
  device_ = std::move(device);
  return aError();
}

aError MPSBoxFilter::Create(std::shared_ptr<MetalDevice> device, int kernel_width, int kernel_height) {
  if (kernel_) return MetalError("Duplicate create MPSBoxFilter.");
  MTLHandle kernel = MPSImageBoxCreate(device ? device->GetMetalId() : nullptr,
                                       static_cast<unsigned long>(kernel_width), static_cast<unsigned long>(kernel_height));
  if (!kernel) return MetalError("Create MPSBoxFilter failed.");
  kernel_ = kernel;
  device_ = std::move(device);
  return aError();
}

}  // namespace lumo
