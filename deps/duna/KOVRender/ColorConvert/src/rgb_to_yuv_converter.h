// Packs a rendered RGB picture into NV12 bytes on the GPU: a W/4 x 3H/2
// RGBA8 target holds the luma rows, then the interleaved chroma rows.
#pragma once

#include <cstdint>

#include "Core/AppContext.h"
#include "Gfx/Gfx.h"
#include "color_format.h"

namespace kovrender {

class RgbToYuvConverter {
 public:
  RgbToYuvConverter(ColorFormat format, ColorSpace space, int32_t width, int32_t height, bool flipVertical,
                    bool yPlaneFirst);
  ~RgbToYuvConverter();
  RgbToYuvConverter(const RgbToYuvConverter&) = delete;
  RgbToYuvConverter& operator=(const RgbToYuvConverter&) = delete;

  void Init(Torvik::AppContext* appContext);
  // The RGB source texture of both passes.
  void UpdateTexture(const Torvik::Id& texture);
  // Into the render pass the caller has begun on the packed target.
  void Draw();

 private:
  Torvik::Gfx* gfx() const;
  void initRenderResource();

  Torvik::AppContext* appContext_ = nullptr;
  ColorFormat format_;
  ColorSpace space_;
  int32_t width_;
  int32_t height_;
  bool flipVertical_;
  bool yPlaneFirst_;
  Torvik::ResourceLabel label_ = Torvik::InvalidResourceLabel;
  float yVs_[24] = {};
  float uvVs_[24] = {};
  float yFs_[4] = {};
  float uvFs_[12] = {};
  Torvik::DrawState yPass_;
  Torvik::DrawState uvPass_;
};

}  // namespace kovrender
