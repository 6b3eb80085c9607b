// How a texture is created.
#pragma once

#include <cstdint>

#include "Gfx/GfxAttrs.h"
#include "Gfx/GfxStates.h"
#include "Gfx/GfxTypes.h"
#include "Resource/Locator.h"

namespace Torvik {

// Describes a texture without owning any pixels or graphics objects. The defaults give a 1 by 1
// RGBA8 2D texture with one mip level.
class TextureSetup {
 public:
  Usage::Code TextureUsage = Usage::Immutable;
  TextureType::Code Type = TextureType::Texture2D;
  bool IsRenderTarget = false;
  int32_t Width = 1;
  int32_t Height = 1;
  int32_t Depth = 1;
  int32_t NumMipMaps = 1;
  PixelFormat::Code ColorFormat = PixelFormat::RGBA8;
  // None: no depth buffer.
  PixelFormat::Code DepthFormat = PixelFormat::None;
  int32_t SampleCount = 1;
  SamplerState Sampler;
  Torvik::Locator Locator;
  // Filled by FromNativeTexture; otherwise both stay 0.
  intptr_t NativeHandle[2] = {0, 0};
  // Describes the layout of the pixel data, not the data, which is passed to Create separately.
  ImageDataAttrs ImageData;

  // The arguments win over the same fields in the blueprint.
  static TextureSetup FromPixelData2D(int32_t w, int32_t h, int32_t numMipMaps, PixelFormat::Code fmt,
                                      const TextureSetup& blueprint);
  static TextureSetup FromPixelData2D(int32_t w, int32_t h, int32_t numMipMaps, PixelFormat::Code fmt);
  static TextureSetup FromPixelData3D(int32_t w, int32_t h, int32_t d, int32_t numMipMaps, PixelFormat::Code fmt,
                                      const TextureSetup& blueprint);
  static TextureSetup FromPixelData3D(int32_t w, int32_t h, int32_t d, int32_t numMipMaps, PixelFormat::Code fmt);
  // With the default depth format the target has no depth buffer, and HasDepth() returns false.
  static TextureSetup RenderTarget2D(int32_t w, int32_t h, PixelFormat::Code colorFmt = PixelFormat::RGBA8,
                                     PixelFormat::Code depthFmt = PixelFormat::None);
  // numMipMaps from 1 to 11.
  static TextureSetup FromNativeTexture(int32_t w, int32_t h, int32_t numMipMaps, TextureType::Code type,
                                        PixelFormat::Code fmt, Usage::Code usage, intptr_t h1, intptr_t h2 = 0);

  // False for a render target, as well as for a plain default setup.
  bool ShouldSetupFromPixelData() const { return this->setupFromPixelData; }
  bool ShouldSetupFromNativeTexture() const { return this->setupFromNativeTexture; }
  bool HasDepth() const { return this->DepthFormat != PixelFormat::None; }

 private:
  // Private, so outside code reaches these flags only through the static functions that also fill
  // the matching fields.
  bool setupFromPixelData = false;
  bool setupFromNativeTexture = false;
};

}  // namespace Torvik
