// How a render pass is created.
#pragma once

#include <cstdint>

#include "Gfx/GfxAttrs.h"
#include "Gfx/GfxTypes.h"
#include "Resource/Locator.h"

namespace Torvik {

class PassSetup {
 public:
  struct ColorAttachment {
    Id Texture;
    uint16_t MipLevel = 0;
    uint16_t Slice = 0;
  };

  Torvik::Locator Locator;
  ColorAttachment ColorAttachments[GfxConfig::MaxNumColorAttachments];
  // May be the colour texture itself when it carries a depth buffer.
  Id DepthStencilTexture;
  PassAction DefaultAction;

  static PassSetup From(const Id& colorTexture, const Id& depthStencilTexture = Id::InvalidId());
};

}  // namespace Torvik
