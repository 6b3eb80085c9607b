// An exchange image in a pixel buffer that OpenGL reaches through the
// pixel buffers' GL texture cache, so the GPU and an algorithm share it.
#pragma once

#include <memory>

#include <CoreVideo/CoreVideo.h>

#include "buffer_wrapper.h"

namespace kovrender {

class CVPixelBufferWrapper : public BufferWrapperBase {
 public:
  CVPixelBufferWrapper(int width, int height, unsigned usage);
  ~CVPixelBufferWrapper() override;

  // False for a null context or when the texture cache is missing.
  bool Init(Torvik::AppContext* appContext) override;
  // Tightly packed RGBA in and out; the buffer itself holds BGRA. The size
  // must be width x height x 4.
  bool DownloadData(void* data, int size) override;
  bool UploadData(const void* data, int size) override;
  // On OpenGL the 2D copy of MakeToShaderSampled (the cache texture is a rectangle).
  Torvik::Id GetTorvikID() override;
  void MakeToShaderSampled() override;

  // Not retained.
  CVPixelBufferRef GetCVPixelBuffer() const { return pixelBuffer_; }

 private:
  struct TextureCache;
  std::unique_ptr<TextureCache> textureCache_;
  int backend_ = 0;
  Torvik::Id sampledTexture_;
  Torvik::Id sampledPass_;
  CVPixelBufferRef pixelBuffer_ = nullptr;
  CVImageBufferRef cvTexture_ = nullptr;
};

}  // namespace kovrender
