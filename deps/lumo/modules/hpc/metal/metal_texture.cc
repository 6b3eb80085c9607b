/*
 * Wraps Metal textures that either own their storage or view the memory of a CoreVideo pixel
 * buffer, and copies pixels between them and OpenCV matrices. Create fills metal_id_ alone,
 * CreateSharedTexture fills shared_texture_ alone with one view per plane, and
 * CreatePixelBufferTexture fills both with the same texture. ResolveTexture hides the difference
 * from Upload and Download. The two pixel-buffer paths go through a texture cache held by the
 * wrapper, and a record that retains the pixel buffer as long as its views exist.
 */
#include "metal_texture.h"

#include <CoreVideo/CoreVideo.h>

#include "llog.h"
#include "lumo_check.h"
#include "metal_device.h"

namespace lumo {

// Undoes the set-up in reverse: the textures go first, then the cache references they came from,
// and last the pixel buffer whose memory they view.
InternalSharedTexture::~InternalSharedTexture() {
  for (MTLHandle t : textures) MTLRelease(t);
  for (MTLHandle r : texture_refs) MTLRelease(r);
  if (pixel_buffer) CVPixelBufferRelease(pixel_buffer);
}

MetalTexture::~MetalTexture() {
  // Only a texture with storage of its own is marked empty; for a pixel-buffer view that memory
  // belongs to the buffer. Nulling the handle stops the base destructor from releasing it again.
  // With a shared record the handle is left alone, and the base class releases the extra reference
  // taken in CreatePixelBufferTexture.
  if (metal_id_ && !shared_texture_) {
    MTLResourceSetPurgeableState(metal_id_, MTLPurgeableStateEmpty);
    MTLRelease(metal_id_);
    metal_id_ = nullptr;
  }
  // The views go before the cache that made them.
  shared_texture_.reset();
  MTLRelease(texture_cache_);
}

aError MetalTexture::Create(std::shared_ptr<MetalDevice> device, int width, int height, MetalPixelFormat format,
                            MetalTextureUsage usage, MetalStorageMode storage, MetalCPUCacheMode cache) {
  if (metal_id_) return MetalError("Duplicate create MetalTexture.");
  MTLHandle descriptor = MTLTextureDescriptor2D(GetMTLFormat(format), static_cast<unsigned long>(width),
                                                static_cast<unsigned long>(height), 0);
  MTLTextureDescriptorSetUsage(descriptor, GetMTLTextureUsage(usage));
  // For kDefault the setter is skipped, so the descriptor keeps Metal's own default for the
  // storage mode, and likewise for the cache mode.
  if (storage != MetalStorageMode::kDefault) MTLTextureDescriptorSetStorageMode(descriptor, GetMTLStorageMode(storage));
  if (cache != MetalCPUCacheMode::kDefault) MTLTextureDescriptorSetCpuCacheMode(descriptor, GetMTLCPUCacheMode(cache));
  MTLHandle texture = MTLDeviceNewTexture(device ? device->GetMetalId() : nullptr, descriptor);
  // Released before the result is checked, so success and failure both give it up.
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

// Overwrites texture_cache_ without releasing an earlier one, so callers come here only with that
// field null. On failure the field is left unchanged.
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

namespace {

// Appends a view onto one plane to the record; the failure texts name the plane's role.
aError AddPlaneView(MTLHandle cache, CVPixelBufferRef buffer, unsigned long usage, MetalPixelFormat format,
                    size_t width, size_t height, size_t plane, const char* null_text, InternalSharedTexture* record,
                    const char* function) {
  MTLHandle ref = nullptr;
  const int status = MTLTextureCacheCreateTextureFromImage(cache, buffer, usage, GetMTLFormat(format), width, height,
                                                           plane, &ref);
  if (status != 0) return FailedCheck(-30, function, "status != kCVReturnSuccess");
  if (!ref) return FailedCheck(-30, function, null_text);
  // The record owns both the cache reference and a retained texture, and its destructor releases
  // both. plane_count rises only after both are stored, so it always equals the number of usable
  // textures.
  record->texture_refs.push_back(ref);
  record->textures.push_back(MTLRetain(MTLTextureCacheTextureGetTexture(ref)));
  record->plane_count++;
  return aError();
}

std::shared_ptr<InternalSharedTexture> NewSharedTexture(CVPixelBufferRef buffer) {
  auto record = std::make_shared<InternalSharedTexture>();
  record->pixel_buffer = CVPixelBufferRetain(buffer);
  return record;
}

}  // namespace

aError MetalTexture::CreateSharedTexture(std::shared_ptr<MetalDevice> device, CVPixelBufferRef pixel_buffer,
                                         MetalTextureUsage usage) {
  LUMO_FAIL_IF(nullptr != metal_id_, -30);
  // The record retains its pixel buffer, so the address cannot have been reused for a different
  // buffer while it is compared here.
  if (shared_texture_ && shared_texture_->pixel_buffer == pixel_buffer) return aError();
  if (!texture_cache_) {
    aError err = MakeTextureCache(device);
    if (!err.ok()) return err;
  }
  const uint32_t u = static_cast<uint32_t>(usage);
  // Only read, write or both are passed on: 3 stays 3, while 4 or 7 becomes 0.
  const unsigned long attributes = u >= 1 && u <= 3 ? u : 0;  // "MetalTextureUsage", else none
  MetalPixelFormat planes[2] = {MetalPixelFormat::kInvalid, MetalPixelFormat::kInvalid};
  const int count = GetPixelBufferPlaneFormats(CVPixelBufferGetPixelFormatType(pixel_buffer), planes);
  const MetalPixelFormat metal_format = count ? planes[0] : MetalPixelFormat::kInvalid;
  // An unsupported pixel format leaves here, before the previous record is replaced, so the
  // earlier views remain.
  LUMO_FAIL_IF(MetalPixelFormat::kInvalid == metal_format, -30);
  shared_texture_ = NewSharedTexture(pixel_buffer);
  if (count == 2) {
    const char* null_texts[2] = {"yTextureRef == nullptr", "uvTextureRef == nullptr"};
    for (size_t p = 0; p < 2; ++p) {
      // Each plane is viewed at its own size. For a 1920 x 1080 4:2:0 buffer the luma view is 1920
      // x 1080 and the chroma view 960 x 540, and the wrapper then reports the luma size.
      aError err = AddPlaneView(texture_cache_, pixel_buffer, attributes, planes[p],
                                CVPixelBufferGetWidthOfPlane(pixel_buffer, p),
                                CVPixelBufferGetHeightOfPlane(pixel_buffer, p), p, null_texts[p], shared_texture_.get(),
                                __func__);
      if (!err.ok()) return err;
    }
    width_ = static_cast<int>(CVPixelBufferGetWidthOfPlane(pixel_buffer, 0));
    height_ = static_cast<int>(CVPixelBufferGetHeightOfPlane(pixel_buffer, 0));
  } else {
    aError err = AddPlaneView(texture_cache_, pixel_buffer, attributes, metal_format,
                              CVPixelBufferGetWidth(pixel_buffer), CVPixelBufferGetHeight(pixel_buffer), 0,
                              "textureRef == nullptr", shared_texture_.get(), __func__);
    if (!err.ok()) return err;
    width_ = static_cast<int>(CVPixelBufferGetWidth(pixel_buffer));
    height_ = static_cast<int>(CVPixelBufferGetHeight(pixel_buffer));
    format_size_ = GetMetalFormatSize(metal_format);
  }
  MTLTextureCacheFlush(texture_cache_, 0);
  return aError();
}

aError MetalTexture::CreatePixelBufferTexture(std::shared_ptr<MetalDevice> device, CVPixelBufferRef pixel_buf_ref,
                                              MetalPixelFormat format) {
  if (metal_id_) {
    LOG(3) << "The texture is already created.";
    return aError(-30, "");
  }
  // CoreVideo reports 0 planes for a non-planar buffer, so planar ones are turned away here;
  // CreateSharedTexture handles those with two planes.
  LUMO_FAIL_IF(0 != CVPixelBufferGetPlaneCount(pixel_buf_ref), -3);
  const uint32_t buf_format = CVPixelBufferGetPixelFormatType(pixel_buf_ref);
  // Only the byte sizes have to match, so the caller may reinterpret the pixels: a 4-byte BGRA
  // buffer can be viewed as kR32Float.
  LUMO_FAIL_IF(GetPixelBufferFormatSize(buf_format) != GetMetalFormatSize(format), -10);
  MTLRelease(texture_cache_);
  // MakeTextureCache leaves the field as it is when it fails, so without this line the destructor
  // would release the old cache a second time.
  texture_cache_ = nullptr;
  aError err = MakeTextureCache(device);
  if (!err.ok()) return err;
  shared_texture_ = NewSharedTexture(pixel_buf_ref);
  const size_t width = CVPixelBufferGetWidth(pixel_buf_ref), height = CVPixelBufferGetHeight(pixel_buf_ref);
  err = AddPlaneView(texture_cache_, pixel_buf_ref, 0, format, width, height, 0, "textureRef == nullptr",
                     shared_texture_.get(), __func__);
  if (!err.ok()) return err;
  // A second reference, separate from the record's: the record releases its own and the base
  // destructor releases this one.
  metal_id_ = MTLRetain(shared_texture_->textures[0]);
  width_ = static_cast<int>(width);
  height_ = static_cast<int>(height);
  format_size_ = GetMetalFormatSize(format);
  return aError();
}

// Returns a borrowed handle; an index outside the planes present gives null.
MTLHandle MetalTexture::GetSharedTextureId(int plane) const {
  if (!shared_texture_ || plane < 0 || plane >= shared_texture_->plane_count) return nullptr;
  return shared_texture_->textures[static_cast<size_t>(plane)];
}

aError MetalTexture::Upload(const cv::Mat& mat) {
  MTLHandle tex_id = ResolveTexture(this);
  LUMO_FAIL_IF(!tex_id, -30);
  LUMO_FAIL_IF(mat.cols != width_ || mat.rows != height_, -30);
  // elemSize covers all channels, so an 8-bit matrix with four channels has 4 and fits
  // kRGBA8Unorm.
  LUMO_FAIL_IF(mat.elemSize() != static_cast<size_t>(format_size_), -30);
  MTLRegion region = {{0, 0, 0}, {static_cast<unsigned long>(width_), static_cast<unsigned long>(height_), 1}};
  // Passing the matrix's row step lets padded rows and sub-matrices work without a copy.
  MTLTextureReplaceRegion(tex_id, region, 0, mat.data, static_cast<unsigned long>(mat.step[0]));
  return aError();
}

aError MetalTexture::Download(cv::Mat& mat) {
  MTLHandle tex_id = ResolveTexture(this);
  LUMO_FAIL_IF(!tex_id, -30);
  // The matrix must already have the right size and element size, since nothing is allocated here;
  // an empty one is refused. Nothing here waits for the GPU either, so the work that writes the
  // texture has to be finished before the call.
  if (mat.cols != width_ || mat.rows != height_ || mat.elemSize() != static_cast<size_t>(format_size_))
    return MetalError("Download failed: CVMat size not match.");
  MTLRegion region = {{0, 0, 0}, {static_cast<unsigned long>(width_), static_cast<unsigned long>(height_), 1}};
  MTLTextureGetBytes(tex_id, mat.data, static_cast<unsigned long>(mat.step[0]), region, 0);
  return aError();
}

// The wrapper's own texture comes first, then plane 0 of the shared record, which for a two-plane
// buffer is luma alone. Gives null when neither exists.
MTLHandle ResolveTexture(const MetalTexture* texture) {
  if (!texture) return nullptr;
  return texture->GetMetalId() ? texture->GetMetalId() : texture->GetSharedTextureId(0);
}

}  // namespace lumo
