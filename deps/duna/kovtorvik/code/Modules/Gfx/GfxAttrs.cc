/*
 * Fills in what the member initialisers of the attribute records leave open, and describes a
 * texture as if it were a display, so that code sizing a drawing target can treat both alike.
 */
#include "Gfx/GfxAttrs.h"

namespace Torvik {

PassAction::PassAction() {
  for (glm::vec4& c : this->Color) c = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
}

PassAction PassAction::Clear(const glm::vec4& color, float depth, uint8_t stencil) {
  PassAction action;
  for (glm::vec4& c : action.Color) c = color;
  action.Depth = depth;
  action.Stencil = stencil;
  action.Flags = ClearAll;
  return action;
}

DisplayAttrs DisplayAttrs::FromTextureAttrs(const TextureAttrs& texAttrs) {
  DisplayAttrs attrs;
  attrs.WindowWidth = attrs.FramebufferWidth = texAttrs.Width;
  attrs.WindowHeight = attrs.FramebufferHeight = texAttrs.Height;
  // A texture has no place on screen and no scaling, so window and framebuffer sizes stay equal.
  attrs.WindowPosX = attrs.WindowPosY = 0;
  attrs.DevicePixelRatio = 1.0;
  attrs.ColorPixelFormat = texAttrs.ColorFormat;
  attrs.DepthPixelFormat = texAttrs.DepthFormat;
  attrs.SampleCount = texAttrs.SampleCount;
  attrs.Windowed = false;
  attrs.SwapInterval = 1;
  return attrs;
}

// Neither array has an initialiser, so without these loops a new record would hold indeterminate
// values.
ImageDataAttrs::ImageDataAttrs() {
  for (int32_t f = 0; f < GfxConfig::MaxNumFaces; f++) {
    for (int32_t m = 0; m < GfxConfig::MaxNumTextureMipMaps; m++) {
      this->Offsets[f][m] = 0;
      this->Sizes[f][m] = 0;
    }
  }
}

}  // namespace Torvik
