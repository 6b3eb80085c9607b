// Reads the picture back with the engine's ReadFrame; YUV is made with
// libyuv from the RGBA read-back.
#pragma once

#include "Core/Containers/Buffer.h"
#include "color_format.h"
#include "rgb_to_yuv_converter.h"
#include "texture_reader.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace kovrender {

class TorvikTextureReader : public TextureReader {
 public:
  int Init(Torvik::AppContext* appContext, int32_t width, int32_t height);
  ~TorvikTextureReader() override;

  int DefaultPixelFormat() const override { return AV_PIX_FMT_NV12; }
  std::vector<int> SupportedPixelFormats() const override {
    return {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_RGBA};
  }
  bool ReadFrame(const std::shared_ptr<zor::MediaSample>& sample, const Torvik::RenderPassItem* item,
                 const std::function<void()>& done) override;

 private:
  struct Resources {
    Torvik::Id pass;
    Torvik::Id texture;
    Torvik::ResourceLabel label = Torvik::InvalidResourceLabel;
  };
  Torvik::Gfx* gfx() const;
  // The item's picture (or the display) flipped onto the main pass.
  void blitToMain(const Torvik::RenderPassItem* item);
  bool convertDirectly(AVFrame* frame, const Torvik::RenderPassItem* item);
  bool convertByCPU(AVFrame* frame, const Torvik::RenderPassItem* item);
  bool convertByGPU(AVFrame* frame, const Torvik::RenderPassItem* item);
  void setupResourcesForNV12();
  void logOnce(const char* text);

  Torvik::AppContext* appContext_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool logged_ = false;
  ColorSpace colorSpace_ = ColorSpace::BT601;
  Resources main_;
  std::unique_ptr<Resources> nv12_;
  std::shared_ptr<RgbToYuvConverter> converters_[2];  // video range, full range
  Torvik::Buffer scratch_;
};

}  // namespace kovrender
