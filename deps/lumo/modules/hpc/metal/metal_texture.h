// Textures: ordinary ones from a descriptor, or views onto pixel-buffer planes.
#pragma once

#include <opencv2/core.hpp>

#include <vector>

#include "metal_formats.h"
#include "metal_resource.h"

// The platform video layer's pixel buffer type.
typedef struct __CVBuffer* CVPixelBufferRef;

namespace lumo {

// Views onto the planes of one pixel buffer, which it keeps retained.
struct InternalSharedTexture {
  int plane_count = 0;
  CVPixelBufferRef pixel_buffer = nullptr;
  std::vector<MTLHandle> texture_refs;
  std::vector<MTLHandle> textures;
  ~InternalSharedTexture();
};

class MetalTexture : public MetalResourceOnDevice {
 public:
  ~MetalTexture() override;

  aError Create(std::shared_ptr<MetalDevice> device, int width, int height, MetalPixelFormat format,
                MetalTextureUsage usage, MetalStorageMode storage, MetalCPUCacheMode cache);
  aError CreateSharedTexture(std::shared_ptr<MetalDevice> device, CVPixelBufferRef pixel_buffer,
                             MetalTextureUsage usage);
  aError CreatePixelBufferTexture(std::shared_ptr<MetalDevice> device, CVPixelBufferRef pixel_buffer,
                                  MetalPixelFormat format);
  MTLHandle GetSharedTextureId(int plane) const;

  aError Upload(const cv::Mat& mat);
  aError Download(cv::Mat& mat);

  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetFormatSize() const { return format_size_; }
  MetalPixelFormat GetFormat() const { return format_; }
  MetalTextureUsage GetUsage() const { return usage_; }

 private:
  aError MakeTextureCache(const std::shared_ptr<MetalDevice>& device);

  int width_ = 0;
  int height_ = 0;
  int format_size_ = 0;
  MetalPixelFormat format_ = MetalPixelFormat::kInvalid;
  MetalTextureUsage usage_ = MetalTextureUsage(0);
  MTLHandle texture_cache_ = nullptr;
  std::shared_ptr<InternalSharedTexture> shared_texture_;
};

// The Metal texture a wrapper stands for: its own, else its plane 0; null when none.
MTLHandle ResolveTexture(const MetalTexture* texture);

}  // namespace lumo
