/*
 * Builds texture records for three origins: pixel data, a render target and an existing native
 * texture. Each function starts from a default or blueprint record and sets the fields its origin
 * needs. The two pixel-data and native functions also raise a private flag that tells the creating
 * code which path to take, while a render target is known by IsRenderTarget.
 */
#include "Gfx/TextureSetup.h"

#include "Core/Assertion.h"

namespace Torvik {

TextureSetup TextureSetup::FromPixelData2D(int32_t w, int32_t h, int32_t numMipMaps, PixelFormat::Code fmt,
                                           const TextureSetup& blueprint) {
  // Starting from a copy carries over what is not set below, such as the sampler, the usage and
  // the locator.
  TextureSetup setup(blueprint);
  setup.setupFromPixelData = true;
  setup.Type = TextureType::Texture2D;
  setup.Width = w;
  setup.Height = h;
  setup.NumMipMaps = numMipMaps;
  setup.ColorFormat = fmt;
  // A 2D image has a single face. The mip count is kept here as well as in the setup, and the two
  // must agree.
  setup.ImageData.NumFaces = 1;
  setup.ImageData.NumMipMaps = numMipMaps;
  return setup;
}

TextureSetup TextureSetup::FromPixelData3D(int32_t w, int32_t h, int32_t d, int32_t numMipMaps,
                                           PixelFormat::Code fmt, const TextureSetup& blueprint) {
  // The 2D call sets the type to Texture2D, so the type must be corrected after it, not before.
  // The face count stays 1, as depth is held separately.
  TextureSetup setup = FromPixelData2D(w, h, numMipMaps, fmt, blueprint);
  setup.Type = TextureType::Texture3D;
  setup.Depth = d;
  return setup;
}

TextureSetup TextureSetup::FromPixelData2D(int32_t w, int32_t h, int32_t numMipMaps, PixelFormat::Code fmt) {
  return FromPixelData2D(w, h, numMipMaps, fmt, TextureSetup());
}

TextureSetup TextureSetup::FromPixelData3D(int32_t w, int32_t h, int32_t d, int32_t numMipMaps,
                                           PixelFormat::Code fmt) {
  return FromPixelData3D(w, h, d, numMipMaps, fmt, TextureSetup());
}

TextureSetup TextureSetup::RenderTarget2D(int32_t w, int32_t h, PixelFormat::Code colorFmt,
                                          PixelFormat::Code depthFmt) {
  TextureSetup setup;
  setup.Type = TextureType::Texture2D;
  setup.IsRenderTarget = true;
  setup.Width = w;
  setup.Height = h;
  setup.ColorFormat = colorFmt;
  setup.DepthFormat = depthFmt;
  // Clamping keeps samples at the border from wrapping round to the opposite edge.
  setup.Sampler.WrapU = TextureWrapMode::ClampToEdge;
  setup.Sampler.WrapV = TextureWrapMode::ClampToEdge;
  return setup;
}

TextureSetup TextureSetup::FromNativeTexture(int32_t w, int32_t h, int32_t numMipMaps, TextureType::Code type,
                                             PixelFormat::Code fmt, Usage::Code usage, intptr_t h1, intptr_t h2) {
  torvik_assert((numMipMaps > 0) && (numMipMaps < GfxConfig::MaxNumTextureMipMaps));
  TextureSetup setup;
  setup.setupFromNativeTexture = true;
  setup.Type = type;
  setup.Width = w;
  setup.Height = h;
  setup.NumMipMaps = numMipMaps;
  setup.ColorFormat = fmt;
  setup.TextureUsage = usage;
  // The handles are only stored here, and the second is 0 when the caller gives none.
  setup.NativeHandle[0] = h1;
  setup.NativeHandle[1] = h2;
  return setup;
}

}  // namespace Torvik
