// Engine textures from RGB / RGBA bytes, with rows flipped top to bottom on
// request, and streaming textures of a chosen size and format.
#pragma once

#include <cstdint>
#include <memory>

#include "Core/AppContext.h"
#include "Gfx/Gfx.h"
#include "Gfx/TextureSetup.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace kovrender {

// 0 flips the rows; any other value leaves them.
enum ReverseUpsideDown : int32_t { REVERSE = 0, KEEP = 1 };

// A picture wider or taller than limit (the largest texture), shrunk to fit it in its
// own pixel format and shape, as the GL leaves a texture too large for it empty; any
// other picture, or one that cannot be scaled, is returned as it is.
std::shared_ptr<AVFrame> FitTextureLimit(const std::shared_ptr<AVFrame>& frame, int limit);

// Swaps row i with row height - 1 - i; a height below 2 changes nothing.
void ReverseRgbImageUpsideDown(uint8_t* pixels, int32_t width, int32_t height, Torvik::PixelFormat::Code format);

// The hint must be RGBA8 or RGB8; its filters, wraps and usage are copied.
Torvik::Id CreateTextureWithRgbData(Torvik::Gfx& gfx, uint8_t* pixels, int32_t width, int32_t height,
                                    const Torvik::TextureSetup& hint, Torvik::TextureSetup& outSetup,
                                    ReverseUpsideDown reverse);
// May flip the caller's bytes in place.
bool UpdateTextureContentWithRgbData(Torvik::Gfx& gfx, const Torvik::Id& texture, const Torvik::TextureSetup& setup,
                                     uint8_t* pixels, int32_t width, int32_t height, ReverseUpsideDown reverse);
// Never changes the caller's bytes: a flipped copy is uploaded instead.
bool UpdateTextureContentWithRgbData(Torvik::Gfx& gfx, const Torvik::Id& texture, const Torvik::TextureSetup& setup,
                                     const uint8_t* pixels, int32_t width, int32_t height,
                                     ReverseUpsideDown reverse);

class ImageResource {
 public:
  // Stream usage, U repeat, V clamp to edge, no initial data.
  static Torvik::Id CreateImageResource(Torvik::Gfx& gfx, int32_t width, int32_t height,
                                        Torvik::PixelFormat::Code format, Torvik::TextureFilterMode::Code minFilter,
                                        Torvik::TextureFilterMode::Code magFilter);
  static Torvik::Id CreateImageResource(Torvik::AppContext* ctx, int32_t width, int32_t height,
                                        Torvik::PixelFormat::Code format, Torvik::TextureFilterMode::Code minFilter,
                                        Torvik::TextureFilterMode::Code magFilter);
  static void UpdateImageResource(Torvik::Gfx& gfx, const Torvik::Id& texture, const void* pixels, int32_t size);
  static void UpdateImageResource(Torvik::AppContext* ctx, const Torvik::Id& texture, const void* pixels,
                                  int32_t size);
};

}  // namespace kovrender
