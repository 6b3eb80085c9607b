/*
 * Brings up a core context, display, renderer and resource container, and takes them down again.
 * Setup hands all three graphics parts the same pointer table, which is filled before the first of
 * them is set up. The two flags record what is still up, so DiscardResources, Discard and the
 * destructor can follow one another without discarding a part twice.
 */
#include "gl_engine.h"

namespace Torvik {
namespace test {

glEngine::~glEngine() {
  if (this->valid) this->Discard();
}

bool glEngine::Setup(const GfxSetup& setup) {
  this->context.core()->Setup();
  this->display.SetAppContext(&this->context);
  this->resContainer.SetAppContext(&this->context);
  this->ptrs.renderer = &this->glRenderer;
  this->ptrs.displayMgr = &this->display;
  this->ptrs.resContainer = &this->resContainer;
  this->ptrs.meshPool = &this->resContainer.MeshPool();
  this->ptrs.shaderPool = &this->resContainer.ShaderPool();
  this->ptrs.texturePool = &this->resContainer.TexturePool();
  this->ptrs.pipelinePool = &this->resContainer.PipelinePool();
  this->ptrs.renderPassPool = &this->resContainer.RenderPassPool();
  this->display.SetupDisplay(setup, this->ptrs);
  if (!this->display.IsDisplayValid()) {
    // Both flags are still false here, so the destructor leaves the failed engine alone.
    this->context.core()->Discard();
    return false;
  }
  this->glRenderer.setup(setup, this->ptrs);
  this->resContainer.setup(setup, this->ptrs);
  this->valid = true;
  this->resourcesValid = true;
  return true;
}

void glEngine::DiscardResources() {
  // The resources go first, while the renderer and the container are still set up.
  this->resContainer.GarbageCollect();
  this->resContainer.Destroy(AllResourceLabels);
  this->glRenderer.discard();
  this->resContainer.discard();
  this->resourcesValid = false;
}

void glEngine::Discard() {
  if (this->resourcesValid) this->DiscardResources();
  this->display.DiscardDisplay();
  this->context.core()->Discard();
  this->valid = false;
}

}  // namespace test
}  // namespace Torvik
