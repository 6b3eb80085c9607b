/*
 * Fills a render-pass record with colour attachment 0, at mip level 0 and slice 0, and an optional
 * depth-stencil texture.
 */
#include "Gfx/PassSetup.h"

namespace Torvik {

PassSetup PassSetup::From(const Id& colorTexture, const Id& depthStencilTexture) {
  PassSetup setup;
  setup.ColorAttachments[0].Texture = colorTexture;
  setup.ColorAttachments[0].MipLevel = 0;
  setup.ColorAttachments[0].Slice = 0;
  setup.DepthStencilTexture = depthStencilTexture;
  return setup;
}

}  // namespace Torvik
