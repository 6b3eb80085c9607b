/*
 * Backs one image with a Core Video pixel buffer and gives OpenGL two textures for it: a rectangle
 * texture over the pixel buffer's own memory, and a separate 2D texture for shaders. Blits into
 * pass_ land in the pixel buffer, where DownloadData reads them. Data written by UploadData
 * reaches shaders only after MakeToShaderSampled has copied it to the 2D texture. Init must
 * succeed before any of this and needs the OpenGL context to be current on the calling thread.
 */
#include "cv_pixel_buffer_wrapper.h"

#include <CoreVideo/CVOpenGLTextureCache.h>
#include <OpenGL/OpenGL.h>
#include <libyuv/convert_argb.h>

#include "Gfx/PassSetup.h"
#include "Gfx/TextureSetup.h"
#include "llog.h"

namespace kovrender {

// The unique_ptr in the header needs this complete definition wherever it destroys the object, so
// it has to stand before the constructor and destructor.
struct CVPixelBufferWrapper::TextureCache {
  CVOpenGLTextureCacheRef ref = nullptr;
};

CVPixelBufferWrapper::CVPixelBufferWrapper(int width, int height, unsigned usage)
    : BufferWrapperBase(width, height, usage), textureCache_(std::make_unique<TextureCache>()) {}

// Init can stop at any step, so each reference is tested before release. Code still using the
// result of GetCVPixelBuffer must have retained it by now.
CVPixelBufferWrapper::~CVPixelBufferWrapper() {
  if (textureCache_->ref) CVOpenGLTextureCacheRelease(textureCache_->ref);
  if (cvTexture_) CVOpenGLTextureRelease(cvTexture_);
  if (pixelBuffer_) CVPixelBufferRelease(pixelBuffer_);
  textureCache_.reset();
}

bool CVPixelBufferWrapper::Init(Torvik::AppContext* appContext) {
  if (appContext == nullptr) return false;
  Torvik::Gfx* gfx = appContext->gfx();
  backend_ = gfx->Backend();
  // Calling again after success keeps the existing image instead of building a second one.
  if (initialized_) return true;
  appContext_ = appContext;

  CFDictionaryRef attributes = nullptr;
  if (backend_ == 0) {
    CGLContextObj cgl = CGLGetCurrentContext();
    if (CVOpenGLTextureCacheCreate(kCFAllocatorDefault, nullptr, cgl, CGLGetPixelFormat(cgl), nullptr,
                                   &textureCache_->ref) != 0 ||
        textureCache_->ref == nullptr) {
      LOG(3) << "CVOpenGLTextureCacheCreate failed.";
      return false;
    }
    // An empty dictionary is enough: the presence of the IOSurface key asks for a surface-backed
    // pixel buffer with default options, which lets OpenGL share its memory.
    CFDictionaryRef surfaceProps =
        CFDictionaryCreate(kCFAllocatorDefault, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                           &kCFTypeDictionaryValueCallBacks);
    const void* keys[2] = {kCVPixelBufferOpenGLCompatibilityKey, kCVPixelBufferIOSurfacePropertiesKey};
    const void* values[2] = {kCFBooleanTrue, surfaceProps};
    attributes = CFDictionaryCreate(kCFAllocatorDefault, keys, values, 2, &kCFTypeDictionaryKeyCallBacks,
                                    &kCFTypeDictionaryValueCallBacks);
    // The attributes dictionary retains its values, so the local reference can go.
    CFRelease(surfaceProps);
  } else if (backend_ == 1) {
    CHECK(false) << " No metal backend support";
  } else {
    LOG(3) << "No Implementation Backend.";
    return false;
  }

  LOG(1) << "Width:" << width_ << " Height:" << height_;
  const CVReturn created =
      CVPixelBufferCreate(kCFAllocatorDefault, width_, height_, kCVPixelFormatType_32BGRA, attributes, &pixelBuffer_);
  // Released before the result is tested, so the failure path frees it too.
  if (attributes) CFRelease(attributes);
  if (created != 0 || pixelBuffer_ == nullptr) {
    LOG(3) << "CVPixelBufferCreate failed.";
    return false;
  }
  CHECK(backend_ != 1) << " No metal backend support";
  if (CVOpenGLTextureCacheCreateTextureFromImage(kCFAllocatorDefault, textureCache_->ref, pixelBuffer_, nullptr,
                                                 &cvTexture_) != 0 ||
      cvTexture_ == nullptr) {
    LOG(3) << "CVOpenGLTextureCacheCreateTextureFromImage failed.";
    return false;
  }
  glID_ = static_cast<int>(CVOpenGLTextureGetName(cvTexture_));
  if (glID_ == 0) {
    LOG(3) << "CVOpenGLTextureGetName return Invalid OpenGL ID, ID is 0.";
    return false;
  }

  // Core Video works on GL directly, so the state the engine has cached may no longer hold.
  gfx->ResetStateCache();
  // All four resources created up to the matching pop share one label, which lets the base
  // destructor free them in a single call.
  gfx->PushResourceLabel();
  Torvik::TextureSetup native = Torvik::TextureSetup::FromNativeTexture(
      width_, height_, 1, Torvik::TextureType::TextureRectangle, Torvik::PixelFormat::RGBA8, Torvik::Usage::Immutable,
      static_cast<intptr_t>(glID_));
  // Marked as a render target so that a pass can be made over it and copies can write into the
  // pixel buffer.
  native.IsRenderTarget = true;
  texture_ = gfx->CreateResource(native);
  pass_ = gfx->CreateResource(Torvik::PassSetup::From(texture_));
  // Rectangle textures are addressed in pixels and need their own sampler type, so shaders using 0
  // to 1 coordinates get this ordinary 2D texture instead.
  Torvik::TextureSetup sampled = Torvik::TextureSetup::RenderTarget2D(width_, height_, Torvik::PixelFormat::RGBA8);
  sampled.Sampler.MinFilter = Torvik::TextureFilterMode::Linear;
  sampled.Sampler.MagFilter = Torvik::TextureFilterMode::Linear;
  sampled.Sampler.WrapU = Torvik::TextureWrapMode::ClampToEdge;
  sampled.Sampler.WrapV = Torvik::TextureWrapMode::ClampToEdge;
  sampledTexture_ = gfx->CreateResource(sampled);
  sampledPass_ = gfx->CreateResource(Torvik::PassSetup::From(sampledTexture_));
  label_ = gfx->PopResourceLabel();
  initialized_ = true;
  return true;
}

Torvik::Id CVPixelBufferWrapper::GetTorvikID() { return backend_ != 0 ? texture_ : sampledTexture_; }

// Has to run after every change to the pixel buffer that shaders should see; until then the 2D
// texture keeps its earlier content.
void CVPixelBufferWrapper::MakeToShaderSampled() {
  if (backend_ != 0 || appContext_ == nullptr) return;
  appContext_->gfx()->Blit(0, 0, width_, height_, 0, 0, width_, height_, pass_, sampledPass_);
}

bool CVPixelBufferWrapper::DownloadData(void* data, int size) {
  CHECK(pixelBuffer_ != nullptr);
  // The base address may be used by the CPU only between lock and unlock, and the unlock must
  // repeat the same flag.
  CVPixelBufferLockBaseAddress(pixelBuffer_, kCVPixelBufferLock_ReadOnly);
  const int bufferWidth = static_cast<int>(CVPixelBufferGetWidth(pixelBuffer_));
  const int bufferHeight = static_cast<int>(CVPixelBufferGetHeight(pixelBuffer_));
  const int bufferSize = size;
  CHECK(bufferSize == bufferWidth * bufferHeight * 4);
  // Bytes 0 and 2 of each pixel are exchanged, so BGRA (30, 20, 10, 255) comes out as RGBA (10,
  // 20, 30, 255). The two strides are passed separately because pixel buffer rows may be padded
  // beyond width x 4 bytes.
  libyuv::ABGRToARGB(static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(pixelBuffer_)),
                     static_cast<int>(CVPixelBufferGetBytesPerRow(pixelBuffer_)), static_cast<uint8_t*>(data),
                     bufferWidth * 4, bufferWidth, bufferHeight);
  CVPixelBufferUnlockBaseAddress(pixelBuffer_, kCVPixelBufferLock_ReadOnly);
  return true;
}

bool CVPixelBufferWrapper::UploadData(const void* data, int size) {
  CHECK(pixelBuffer_ != nullptr);
  // No read-only flag here, since the CPU changes the content.
  CVPixelBufferLockBaseAddress(pixelBuffer_, 0);
  const int bufferWidth = static_cast<int>(CVPixelBufferGetWidth(pixelBuffer_));
  const int bufferHeight = static_cast<int>(CVPixelBufferGetHeight(pixelBuffer_));
  const int bufferSize = size;
  CHECK(bufferSize == bufferWidth * bufferHeight * 4);
  // The exchange is symmetric, so the same libyuv call turns RGBA into BGRA; only the packed and
  // padded sides trade places.
  libyuv::ABGRToARGB(static_cast<const uint8_t*>(data), bufferWidth * 4,
                     static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(pixelBuffer_)),
                     static_cast<int>(CVPixelBufferGetBytesPerRow(pixelBuffer_)), bufferWidth, bufferHeight);
  CVPixelBufferUnlockBaseAddress(pixelBuffer_, 0);
  return true;
}

}  // namespace kovrender
