/*
 * Makes, destroys and size-checks RGBA textures whose content is replaced later. The resource
 * label is the owner's handle: creation fills it and dropping consumes it.
 */
#include "updatable_texture.h"

#include "llog.h"
#include "texture_util.h"

namespace wrex::frender {

Torvik::Id CreateUpdatableTexture(Torvik::Gfx& gfx, int32_t width, int32_t height, Torvik::ResourceLabel& label,
                                  Torvik::TextureSetup& setup) {
  // The 1x1 size is only a carrier for format and sampling; the real size goes to the create call.
  Torvik::TextureSetup hint = Torvik::TextureSetup::FromPixelData2D(1, 1, 1, Torvik::PixelFormat::RGBA8);
  hint.TextureUsage = Torvik::Usage::Stream;
  hint.Sampler.MinFilter = Torvik::TextureFilterMode::Linear;
  hint.Sampler.MagFilter = Torvik::TextureFilterMode::Linear;
  hint.Sampler.WrapU = Torvik::TextureWrapMode::ClampToEdge;
  hint.Sampler.WrapV = Torvik::TextureWrapMode::ClampToEdge;
  // Push and pop enclose just this creation, so destroying the label frees this texture alone.
  gfx.PushResourceLabel();
  const Torvik::Id id = kovrender::CreateTextureWithRgbData(gfx, nullptr, width, height, hint, setup, kovrender::KEEP);
  label = gfx.PopResourceLabel();
  return id;
}

void DropUpdatableTexture(Torvik::Gfx& gfx, Torvik::ResourceLabel& label) {
  if (label != Torvik::InvalidResourceLabel) gfx.DestroyResources(label);
  label = Torvik::InvalidResourceLabel;
}

bool IsRgbaByteCount(const char* what, size_t size, int32_t width, int32_t height) {
  // Negative sizes count as zero, so -2x-3 wants 0 bytes rather than 24.
  const size_t want = size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0) * 4;
  if (size == want) return true;
  LOG(3) << " " << what << " data size " << size << " not " << width << "x" << height << "x4, refused";
  return false;
}

}  // namespace wrex::frender
