#include "metal_texture.h"

#include "llog.h"
#include "lumo_check.h"
#include "metal_device.h"

namespace lumo {

InternalSharedTexture::~InternalSharedTexture() {
  for (MTLHandle t : textures) MTLRelease(t);
  for (MTLHandle r : texture_refs) MTLRelease(r);
}

MetalTexture::~MetalTexture() {
  if (metal_id_ && !shared_texture_) {
    MTLResourceSetPurgeableState(metal_id_, MTLPurgeableStateEmpty);
    MTLRelease(metal_id_);
    metal_id_ = nullptr;
  }
  shared_texture_.reset();
  MTLRelease(texture_cache_);
}

aError MetalTexture::Create(std::shared_ptr<MetalDevice> device, int width, int height, MetalPixelFormat format,
                            MetalTextureUsage usage, MetalStorageMode storage, MetalCPUCacheMode cache) {
  if (metal_id_) return MetalError("Duplicate create MetalTexture.");
  MTLHandle descriptor = MTLTextureDescriptor2D(GetMTLFormat(format), static_cast<unsigned long>(width),
                                                static_cast<unsigned long>(height), 0);
  MTLTextureDescriptorSetUsage(descriptor, GetMTLTextureUsage(usage));
  if (storage != MetalStorageMode::kDefault) MTLTextureDescriptorSetStorageMode(descriptor, GetMTLStorageMode(storage));
  if (cache != MetalCPUCacheMode::kDefault) MTLTextureDescriptorSetCpuCacheMode(descriptor, GetMTLCPUCacheMode(cache));
  MTLHandle texture = MTLDeviceNewTexture(device ? device->GetMetalId() : nullptr, descriptor);
  MTLRelease(descriptor);
  if (!texture) return MetalError("Create MetalTexture failed.");
  metal_id_ = texture;
  device_ = std::move(device);
  width_ = width;
  height_ = height;
  format_ = format;
  usage_ = usage;
  format_size_ = GetMetalFormatSize(format);
  return aError();
}

aError MetalTexture::MakeTextureCache(const std::shared_ptr<MetalDevice>& device) {
  MTLHandle cache = nullptr;
  const int status = MTLTextureCacheCreate(device ? device->GetMetalId() : nullptr, &cache);
  if (status != 0) {
    LOG(3) << "CVMetalTextureCacheCreate failed:" << status;
    return aError(-30, "CVMetalTextureCacheCreate error: " + std::to_string(status));
  }
  texture_cache_ = cache;
  device_ = device;
  return aError();
}

// Views onto pixel-buffer planes need the texture cache, which this platform does not
// have: both forms end at its creation, before the pixel buffer itself is read.
aError MetalTexture::CreateSharedTexture(std::shared_ptr<MetalDevice> device, CVPixelBufferRef pixel_buffer,
                                         MetalTextureUsage /*usage*/) {
  LUMO_FAIL_IF(nullptr != metal_id_, -30);
  if (shared_texture_ && shared_texture_->pixel_buffer == pixel_buffer) return aError();
  if (!texture_cache_) {
    aError err = MakeTextureCache(device);
    if (!err.ok()) return err;
  }
  // No pixel-buffer format can be wrapped without a cache.
  return FailedCheck(-30, __func__, "MetalPixelFormat::kInvalid == metal_format");
}

aError MetalTexture::CreatePixelBufferTexture(std::shared_ptr<MetalDevice> device, CVPixelBufferRef /*pixel_buffer*/,
                                              MetalPixelFormat /*format*/) {
  if (metal_id_) {
    LOG(3) << "The texture is already created.";
    return aError(-30, "");
  }
  return MakeTextureCache(device);
}

MTLHandle MetalTexture::GetSharedTextureId(int plane) const {
  if (!shared_texture_ || plane < 0 || plane >= shared_texture_->plane_count) return nullptr;
  return shared_texture_->textures[static_cast<size_t>(plane)];
}

aError MetalTexture::Upload(const cv::Mat& mat) {
  MTLHandle tex_id = ResolveTexture(this);
  LUMO_FAIL_IF(!tex_id, -30);
  LUMO_FAIL_IF(mat.cols != width_ || mat.rows != height_, -30);
  LUMO_FAIL_IF(mat.elemSize() != static_cast<size_t>(format_size_), -30);
  MTLRegion region = {{0, 0, 0}, {static_cast<unsigned long>(width_), static_cast<unsigned long>(height_), 1}};
  MTLTextureReplaceRegion(tex_id, region, 0, mat.data, static_cast<unsigned long>(mat.step[0]));
  return aError();
}

aError MetalTexture::Download(cv::Mat& mat) {
  MTLHandle tex_id = ResolveTexture(this);
  LUMO_FAIL_IF(!tex_id, -30);
  if (mat.cols != width_ || mat.rows != height_ || mat.elemSize() != static_cast<size_t>(format_size_))
    return MetalError("Download failed: CVMat size not match.");
  MTLRegion region = {{0, 0, 0}, {static_cast<unsigned long>(width_), static_cast<unsigned long>(height_), 1}};
  MTLTextureGetBytes(tex_id, mat.data, static_cast<unsigned long>(mat.step[0]), region, 0);
  return aError();
}

MTLHandle ResolveTexture(const MetalTexture* texture) {
  if (!texture) return nullptr;
  return texture->GetMetalId() ? texture->GetMetalId() : texture->GetSharedTextureId(0);
}

}  // namespace lumo
