// What every back end's factory shares: the graphics pointers, and resolving
// the shader of a pipeline and the textures of a render pass.
#pragma once

#include "Gfx/private/gfxPointers.h"
#include "Gfx/private/resource.h"
#include "Gfx/private/resourcePool.h"

namespace Torvik {
namespace _priv {

class gfxFactoryBase {
 public:
  void setup(const gfxPointers& ptrs);
  void discard();
  bool isValid() const { return this->valid; }
  void garbageCollect() {}

  ResourceState::Code initPipeline(pipeline* pip);
  ResourceState::Code initRenderPass(renderPass* rp);
  void destroyRenderPass(renderPass* rp);

 protected:
  gfxPointers pointers;
  bool valid = false;
};

}  // namespace _priv
}  // namespace Torvik
