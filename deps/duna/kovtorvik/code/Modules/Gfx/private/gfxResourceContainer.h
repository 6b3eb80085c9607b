// Every GPU resource of one graphics module: a fixed pool per type, Ids with
// unique stamps, registration under locator and label, and destruction by
// label, deferred to the next garbage collection.
#pragma once

#include <cstdint>
#include <memory>

#include "Core/Containers/Array.h"
#include "Core/RunLoop.h"
#include "Gfx/GfxSetup.h"
#include "Gfx/private/gfxPointers.h"
#include "Gfx/private/gl/glFactory.h"
#include "Resource/ResourceContainerBase.h"

namespace Torvik {

class AppContext;

namespace _priv {

// An asynchronous resource loader; nothing in the engine adds one.
class resourceLoader {
 public:
  virtual ~resourceLoader() = default;
  // Continues loading; the state it reports.
  virtual ResourceState::Code Continue() = 0;
  virtual void Cancel() = 0;
};

class gfxResourceContainer : public ResourceContainerBase {
 public:
  gfxResourceContainer() = default;
  gfxResourceContainer(const gfxResourceContainer&) = delete;
  gfxResourceContainer& operator=(const gfxResourceContainer&) = delete;

  void SetAppContext(AppContext* context) { this->appContext = context; }
  void setup(const GfxSetup& setup, const gfxPointers& ptrs);
  void discard();
  void GarbageCollect();

  Id Create(const MeshSetup& setup, const void* data = nullptr, int32_t size = 0);
  Id Create(const TextureSetup& setup, const void* data = nullptr, int32_t size = 0);
  Id Create(const ShaderSetup& setup, const void* data = nullptr, int32_t size = 0);
  Id Create(const PipelineSetup& setup, const void* data = nullptr, int32_t size = 0);
  Id Create(const PassSetup& setup, const void* data = nullptr, int32_t size = 0);

  // Queues every resource of the label for the next garbage collection.
  void DestroyDeferred(ResourceLabel label);
  // Destroys every resource of the label now.
  void Destroy(ResourceLabel label);
  void destroyResource(const Id& id);

  // The per-frame step of the post run loop: frame counters and loaders.
  void update();

  _priv::meshPool& MeshPool() { return this->meshPool; }
  _priv::shaderPool& ShaderPool() { return this->shaderPool; }
  _priv::texturePool& TexturePool() { return this->texturePool; }
  _priv::pipelinePool& PipelinePool() { return this->pipelinePool; }
  _priv::renderPassPool& RenderPassPool() { return this->renderPassPool; }
  glFactory& Factory() { return this->factory; }
  const Array<Id>& DestroyQueue() const { return this->destroyQueue; }

 private:
  template <class POOL, class SETUP, class INIT>
  Id createResource(POOL& pool, const SETUP& setup, INIT init);

  gfxPointers pointers;
  glFactory factory;
  _priv::meshPool meshPool;
  _priv::shaderPool shaderPool;
  _priv::texturePool texturePool;
  _priv::pipelinePool pipelinePool;
  _priv::renderPassPool renderPassPool;
  RunLoop::Id runLoopId = 0;
  Array<std::shared_ptr<resourceLoader>> pendingLoaders;
  Array<Id> destroyQueue;
  AppContext* appContext = nullptr;
};

}  // namespace _priv
}  // namespace Torvik
