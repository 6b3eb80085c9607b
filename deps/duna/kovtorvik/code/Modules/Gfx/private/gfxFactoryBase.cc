/*
 * Keeps the shared pointers and turns the Ids in pipeline and render-pass setups into direct
 * pointers. setup must run before the init methods, which read the pools through those pointers.
 */
#include "Gfx/private/gfxFactoryBase.h"

namespace Torvik {
namespace _priv {

void gfxFactoryBase::setup(const gfxPointers& ptrs) {
  this->pointers = ptrs;
  this->valid = true;
}

void gfxFactoryBase::discard() {
  this->pointers = gfxPointers();
  this->valid = false;
}

ResourceState::Code gfxFactoryBase::initPipeline(pipeline* pip) {
  pip->shd = this->pointers.shaderPool->Lookup(pip->Setup.Shader);
  return ResourceState::Valid;
}

ResourceState::Code gfxFactoryBase::initRenderPass(renderPass* rp) {
  for (int32_t i = 0; i < GfxConfig::MaxNumColorAttachments; i++) {
    // Runs over every attachment, including those whose texture Id was left invalid.
    rp->colorTextures[i] = this->pointers.texturePool->Lookup(rp->Setup.ColorAttachments[i].Texture);
  }
  rp->depthStencilTexture = this->pointers.texturePool->Lookup(rp->Setup.DepthStencilTexture);
  return ResourceState::Valid;
}

// The textures have their own Ids and are destroyed through them.
void gfxFactoryBase::destroyRenderPass(renderPass* rp) { rp->Clear(); }

}  // namespace _priv
}  // namespace Torvik
