// Reads the picture into a pixel buffer through the GL texture cache of the
// video layer; the buffer becomes the sample's frame, or its pixels are
// converted into the sample's software frame. The layer has no texture cache,
// so Init fails here and the engine reader is used instead.
#pragma once

#include <CoreVideo/CVOpenGLTextureCache.h>
#include <CoreVideo/CoreVideo.h>

#include <cstdint>
#include <memory>

#include "texture_reader.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace kovrender {

class PixelBufferTextureReader : public TextureReader {
 public:
  ~PixelBufferTextureReader() override;
  // 0 on success, -1 when the texture cache or the buffer pool cannot be made.
  int Init(Torvik::AppContext* appContext, int32_t width, int32_t height);

  int DefaultPixelFormat() const override { return AV_PIX_FMT_VIDEOTOOLBOX; }
  std::vector<int> SupportedPixelFormats() const override {
    return {AV_PIX_FMT_VIDEOTOOLBOX, AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_BGRA,
            AV_PIX_FMT_RGBA};
  }
  bool ReadFrame(const std::shared_ptr<zor::MediaSample>& sample, const Torvik::RenderPassItem* item,
                 const std::function<void()>& done) override;

  // The BGRA pixel-buffer frame becomes the sample's frame (none, or a pixel
  // buffer one), or is converted into its software frame.
  bool FillSample(const std::shared_ptr<zor::MediaSample>& sample, const std::shared_ptr<AVFrame>& pixelBufferFrame);

 private:
  struct Resources {
    ~Resources();
    CVOpenGLTextureCacheRef textureCache = nullptr;
    CVPixelBufferPoolRef pool = nullptr;
    uint64_t texturesSinceFlush = 0;
  };
  int SetupResources(int32_t width, int32_t height);
  void logOnce(const char* text);

  Torvik::AppContext* appContext_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool logged_ = false;
  std::unique_ptr<Resources> resources_;
};

}  // namespace kovrender
