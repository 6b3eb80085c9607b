// The streaming RGBA textures of the Lottie and overlay filters: made empty
// under a resource label of their own, their content replaced per image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Gfx/Gfx.h"

namespace wrex::frender {

// An empty RGBA8 texture of the size (stream usage, linear, clamp to edge)
// under a fresh label; `label` and `setup` receive the label and its final setup.
Torvik::Id CreateUpdatableTexture(Torvik::Gfx& gfx, int32_t width, int32_t height, Torvik::ResourceLabel& label,
                                  Torvik::TextureSetup& setup);
// Releases the label's resources (when any) and resets it.
void DropUpdatableTexture(Torvik::Gfx& gfx, Torvik::ResourceLabel& label);
// True when `size` bytes hold a width x height RGBA image; otherwise logs the refusal of `what`.
bool IsRgbaByteCount(const char* what, size_t size, int32_t width, int32_t height);

}  // namespace wrex::frender
