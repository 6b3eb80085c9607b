#include "iosurface_loader.h"

#include <CoreVideo/CVPixelBufferIOSurface.h>
#include <CoreVideo/CoreVideo.h>
#include <OpenGL/CGLIOSurface.h>

#include <optional>

#include "Gfx/private/gl/gfxLoader.h"

namespace kovrender {

namespace {

constexpr OSType k420f = kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;

CVPixelBufferRef BufferOf(const std::shared_ptr<zor::MediaSample>& sample) {
  const AVFrame* f = sample ? sample->GetFrame().get() : nullptr;
  if (!f || f->format != AV_PIX_FMT_VIDEOTOOLBOX) return nullptr;
  return reinterpret_cast<CVPixelBufferRef>(f->data[3]);
}

// '420v' and '420f' are 8-bit; the 10-bit two-plane 4:2:0 kinds are 16-bit.
bool IsEightBit(OSType type) { return (type & ~OSType(0x10)) == k420f; }

// Only two-plane 4:2:0 buffers fit the two rectangle planes.
bool IsTwoPlane420(OSType type) {
  return IsEightBit(type) || type == kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange ||
         type == kCVPixelFormatType_420YpCbCr10BiPlanarFullRange;
}

std::optional<ColorFormat> FormatOf(CVPixelBufferRef buffer, const AVFrame* frame) {
  const OSType type = CVPixelBufferGetPixelFormatType(buffer);
  return MakeColorFormat(IsEightBit(type) ? AV_PIX_FMT_NV12 : AV_PIX_FMT_P010LE,
                         frame->color_range == AVCOL_RANGE_JPEG ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG);
}

}  // namespace

bool IOSurfaceTextureLoader::CanLoadFrame(const std::shared_ptr<zor::MediaSample>& sample) const {
  CVPixelBufferRef buffer = BufferOf(sample);
  return buffer && CVPixelBufferGetIOSurface(buffer) && IsTwoPlane420(CVPixelBufferGetPixelFormatType(buffer));
}

std::shared_ptr<TextureFrame> IOSurfaceTextureLoader::CreateTextureFrame(
    const std::shared_ptr<zor::MediaSample>& sample) {
  CVPixelBufferRef buffer = BufferOf(sample);
  if (!buffer) return nullptr;
  const auto format = FormatOf(buffer, sample->GetFrame().get());
  if (!format) return nullptr;
  const int32_t w = static_cast<int32_t>(CVPixelBufferGetWidth(buffer));
  const int32_t h = static_cast<int32_t>(CVPixelBufferGetHeight(buffer));
  // Storage comes from the surface when the planes are bound.
  auto planes = CreatePlaneTextures({{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}, __FILE__, GL_TEXTURE_RECTANGLE);
  return std::make_shared<TextureFrame>(std::move(planes), w, h, *format, YuvColorSpace(sample->GetFrame().get()),
                                        contextShared(), false, true);
}

bool IOSurfaceTextureLoader::CanResuseTextureFrame(const std::shared_ptr<TextureFrame>& frame,
                                                   const std::shared_ptr<zor::MediaSample>& sample) const {
  CVPixelBufferRef buffer = BufferOf(sample);
  if (!frame || !buffer) return false;
  const auto format = FormatOf(buffer, sample->GetFrame().get());
  return format && frame->GetWidth() == int32_t(CVPixelBufferGetWidth(buffer)) &&
         frame->GetHeight() == int32_t(CVPixelBufferGetHeight(buffer)) &&
         frame->GetColorSpace() == YuvColorSpace(sample->GetFrame().get()) && frame->GetColorFormat() == *format;
}

bool IOSurfaceTextureLoader::LoadFrame(const std::shared_ptr<zor::MediaSample>& sample,
                                       const std::shared_ptr<TextureFrame>& frame, int /*index*/) {
  CVPixelBufferRef buffer = BufferOf(sample);
  if (!buffer) return false;
  CGLContextObj context = CGLGetCurrentContext();
  const int32_t w = static_cast<int32_t>(CVPixelBufferGetWidth(buffer));
  const int32_t h = static_cast<int32_t>(CVPixelBufferGetHeight(buffer));
  const bool eight = IsEightBit(CVPixelBufferGetPixelFormatType(buffer));
  IOSurfaceRef surface = CVPixelBufferGetIOSurface(buffer);
  const GLenum type = eight ? GL_UNSIGNED_BYTE : GL_UNSIGNED_SHORT;
  const auto& natives = frame->GetNativeTextures();
  // The binding results are not checked: errors show in later GL checks.
  glBindTexture(GL_TEXTURE_RECTANGLE, natives[0]->NativeId());
  CGLTexImageIOSurface2D(context, GL_TEXTURE_RECTANGLE, eight ? GL_R8 : GL_R16, w, h, GL_RED, type, surface, 0);
  glBindTexture(GL_TEXTURE_RECTANGLE, natives[1]->NativeId());
  CGLTexImageIOSurface2D(context, GL_TEXTURE_RECTANGLE, eight ? GL_RG8 : GL_RG16, w / 2, h / 2, GL_RG, type, surface,
                         1);
  glBindTexture(GL_TEXTURE_RECTANGLE, 0);
  frame->SetUnderlyingSample(sample);
  if (syncAfterLoad_) SyncLoadingFrame();
  DescribePicture(*sample, *frame);
  return true;
}

}  // namespace kovrender
