// Turns a decoded picture into a texture frame: creates the GL textures of
// its planes, fills them and describes the result.
#pragma once

#include <memory>

#include "Core/AppContext.h"
#include "asset/media_sample.h"
#include "texture_frame.h"

namespace kovrender {

class TextureLoader {
 public:
  TextureLoader(Torvik::AppContext* appContext, bool async) : appContext_(appContext), async_(async) {}
  virtual ~TextureLoader() = default;
  TextureLoader(const TextureLoader&) = delete;
  TextureLoader& operator=(const TextureLoader&) = delete;

  virtual bool CanLoadFrame(const std::shared_ptr<zor::MediaSample>& sample) const = 0;
  // Empty on failure.
  virtual std::shared_ptr<TextureFrame> CreateTextureFrame(const std::shared_ptr<zor::MediaSample>& sample) = 0;
  virtual void DestroyTextureFrame(const std::shared_ptr<TextureFrame>& /*frame*/) {}
  virtual bool CanResuseTextureFrame(const std::shared_ptr<TextureFrame>& frame,
                                     const std::shared_ptr<zor::MediaSample>& sample) const = 0;
  virtual void SyncLoadingFrame();
  virtual bool LoadFrame(const std::shared_ptr<zor::MediaSample>& sample, const std::shared_ptr<TextureFrame>& frame,
                         int index) = 0;

  bool IsAsync() const { return async_; }

 protected:
  TextureFrame::ContextShared contextShared() const {
    return async_ ? TextureFrame::SHARED : TextureFrame::NOT_SHARED;
  }

  Torvik::AppContext* appContext_;
  bool async_;
  bool syncAfterLoad_ = false;
};

// The rotation, mirror and pixel shape the sample's meta gives onto the frame that shows it.
void DescribePicture(const zor::MediaSample& sample, TextureFrame& frame);

// Warns "glGetError: %s, file: %s, line:%d" through the engine log.
void CheckGlError(const char* file, int line);
// n new textures of the target (2D or rectangle) with linear filters and
// edge clamping, storage (internal format, size, format, type) allocated for
// each; null sizes skip the allocation.
struct PlaneStorage {
  uint32_t internalFormat;
  int32_t width, height;
  uint32_t format, type;
};
std::vector<std::unique_ptr<STex>> CreatePlaneTextures(const std::vector<PlaneStorage>& planes, const char* file,
                                                       uint32_t target = 0x0DE1 /* GL_TEXTURE_2D */);

// Luma and interleaved chroma (half size) of a two-plane picture, 16-bit for
// p010le, after selecting texture unit 0.
std::vector<std::unique_ptr<STex>> CreateTwoPlaneTextures(int32_t width, int32_t height, bool deep, const char* file);

// Colour space of a YUV picture: BT709 for BT.709 frames, else BT601.
ColorSpace YuvColorSpace(const AVFrame* frame);
// A CPU copy of a CUDA frame (alignment 32, properties copied); null when a
// plane cannot be copied, with an error line.
std::shared_ptr<AVFrame> DownloadCudaFrame(const std::shared_ptr<AVFrame>& frame, bool twoPlanes);

}  // namespace kovrender
