/*
 * Owns the resource pools and controls the life of each resource from setup record to destruction.
 * Create first asks the registry for a resource with the same locator, and otherwise allocates an
 * Id, stores the setup in its pool slot and lets the factory build it. Destruction starts from a
 * label: the registry gives up the matching Ids, which are destroyed at once or queued until
 * GarbageCollect. A callback on the run loop updates pools and pending loaders between setup and
 * discard.
 */
#include "Gfx/private/gfxResourceContainer.h"

#include "Core/AppContext.h"
#include "Core/Assertion.h"
#include "Core/Log.h"

namespace Torvik {
namespace _priv {

void gfxResourceContainer::setup(const GfxSetup& setup, const gfxPointers& ptrs) {
  torvik_assert(!this->IsValid());
  this->pointers = ptrs;
  this->pendingLoaders.Reserve(128);
  this->destroyQueue.Reserve(128);
  this->meshPool.Setup(GfxResourceType::Mesh, setup.ResourcePoolSize[GfxResourceType::Mesh]);
  this->shaderPool.Setup(GfxResourceType::Shader, setup.ResourcePoolSize[GfxResourceType::Shader]);
  this->texturePool.Setup(GfxResourceType::Texture, setup.ResourcePoolSize[GfxResourceType::Texture]);
  this->pipelinePool.Setup(GfxResourceType::Pipeline, setup.ResourcePoolSize[GfxResourceType::Pipeline]);
  this->renderPassPool.Setup(GfxResourceType::RenderPass, setup.ResourcePoolSize[GfxResourceType::RenderPass]);
  this->factory.setup(ptrs);
  // The callback captures this, so the returned id is kept for discard to remove it.
  this->runLoopId = this->appContext->core()->PostRunLoop()->Add([this] { this->update(); });
  ResourceContainerBase::Setup(setup.ResourceLabelStackCapacity, setup.ResourceRegistryCapacity);
}

void gfxResourceContainer::discard() {
  // Removed first, so update cannot run on pools that are being discarded.
  this->appContext->core()->PostRunLoop()->Remove(this->runLoopId);
  // Pending loaders are told to stop before the list lets go of them.
  for (const std::shared_ptr<resourceLoader>& loader : this->pendingLoaders) loader->Cancel();
  this->pendingLoaders.Clear();
  ResourceContainerBase::Discard();
  // The pools are discarded in the reverse order of their setup, and the factory after them.
  this->renderPassPool.Discard();
  this->pipelinePool.Discard();
  this->texturePool.Discard();
  this->shaderPool.Discard();
  this->meshPool.Discard();
  this->factory.discard();
  this->pointers = gfxPointers();
}

void gfxResourceContainer::update() {
  this->meshPool.Update();
  this->shaderPool.Update();
  this->texturePool.Update();
  this->pipelinePool.Update();
  // Walks backwards because Erase moves later entries down. If entry 1 of 3 is erased, entry 2
  // moves to 1, but it was already handled and entry 0 comes next.
  for (int32_t i = this->pendingLoaders.Size() - 1; i >= 0; i--) {
    if (this->pendingLoaders[i]->Continue() != ResourceState::Pending) this->pendingLoaders.Erase(i);
  }
}

template <class POOL, class SETUP, class INIT>
Id gfxResourceContainer::createResource(POOL& pool, const SETUP& setup, INIT init) {
  // A hit returns the existing Id, and the new setup and data are ignored.
  Id shared = this->registry.Lookup(setup.Locator);
  if (shared.IsValid()) return shared;
  if (pool.IsFull()) {
    Log::Warn("Auto garbageCollect: %s pool was full, check app for performance problem\n", pool.Name());
    // Frees only what DestroyDeferred has queued; resources still in the registry are untouched.
    this->GarbageCollect();
  }
  Id id = pool.AllocId();
  // Registered before the build, under the label on top of the stack. A resource that fails to
  // build therefore keeps its Id and can still be destroyed by label.
  this->registry.Add(setup.Locator, id, this->PeekLabel());
  auto& res = pool.Assign(id);
  // The factory reads the setup from the resource, so it must be copied in before init runs.
  res.Setup = setup;
  ResourceState::Code newState = init(&res);
  // The build has to finish within this call; a pending result is not accepted.
  torvik_assert((newState == ResourceState::Valid) || (newState == ResourceState::Failed));
  pool.UpdateState(id, newState);
  return id;
}

Id gfxResourceContainer::Create(const MeshSetup& setup, const void* data, int32_t size) {
  torvik_assert(this->IsValid());
  return this->createResource(this->meshPool, setup,
                              [&](mesh* res) { return this->factory.initMesh(res, data, size); });
}

Id gfxResourceContainer::Create(const TextureSetup& setup, const void* data, int32_t size) {
  torvik_assert(this->IsValid());
  return this->createResource(this->texturePool, setup,
                              [&](texture* res) { return this->factory.initTexture(res, data, size); });
}

Id gfxResourceContainer::Create(const PipelineSetup& setup, const void* /*data*/, int32_t /*size*/) {
  torvik_assert(this->IsValid());
  return this->createResource(this->pipelinePool, setup,
                              [&](pipeline* res) { return this->factory.initPipeline(res); });
}

Id gfxResourceContainer::Create(const PassSetup& setup, const void* /*data*/, int32_t /*size*/) {
  torvik_assert(this->IsValid());
  return this->createResource(this->renderPassPool, setup,
                              [&](renderPass* res) { return this->factory.initRenderPass(res); });
}

// Does not use createResource because a failed shader is handled differently: its slot is given
// back and the caller gets an invalid Id, not the Id of a failed resource.
Id gfxResourceContainer::Create(const ShaderSetup& setup, const void* /*data*/, int32_t /*size*/) {
  torvik_assert(this->IsValid());
  Id shared = this->registry.Lookup(setup.Locator);
  if (shared.IsValid()) return shared;
  if (this->shaderPool.IsFull()) {
    Log::Warn("Auto garbageCollect: %s pool was full, check app for performance problem\n", this->shaderPool.Name());
    this->GarbageCollect();
  }
  Id id = this->shaderPool.AllocId();
  shader& res = this->shaderPool.Assign(id);
  res.Setup = setup;
  ResourceState::Code newState = this->factory.initShader(&res);
  if (newState == ResourceState::Failed) {
    Log::Warn("initShader failed..\n");
    res.Clear();
    // Nothing was registered yet, so returning the slot is enough to undo the creation.
    this->shaderPool.Unassign(id);
    return Id::InvalidId();
  }
  // Registered only after success, so a failed shader is not shared with later calls and a retry
  // builds anew.
  this->registry.Add(setup.Locator, id, this->PeekLabel());
  torvik_assert(newState == ResourceState::Valid);
  this->shaderPool.UpdateState(id, newState);
  return id;
}

// The Ids leave the registry now, but the resources live on until GarbageCollect. Creating with
// the same locator in between makes a new resource.
void gfxResourceContainer::DestroyDeferred(ResourceLabel label) {
  Array<Id> ids = this->registry.Remove(label);
  const int32_t needed = this->destroyQueue.Size() + ids.Size();
  // Reserve gets the number of new entries, not the total. With 100 queued, 40 new and a capacity
  // of 128, needed is 140 and 40 is passed.
  if (this->destroyQueue.Capacity() < needed) this->destroyQueue.Reserve(needed - this->destroyQueue.Size());
  for (const Id& id : ids) this->destroyQueue.Add(id);
}

// Skips the queue: the resources are gone when this returns.
void gfxResourceContainer::Destroy(ResourceLabel label) {
  Array<Id> ids = this->registry.Remove(label);
  for (const Id& id : ids) this->destroyResource(id);
}

void gfxResourceContainer::GarbageCollect() {
  for (const Id& id : this->destroyQueue) this->destroyResource(id);
  // Emptied so that the next collection does not destroy the same Ids again.
  this->destroyQueue.Reset();
  this->factory.garbageCollect();
}

namespace {

template <class POOL, class DESTROY>
void destroyIn(POOL& pool, const Id& id, DESTROY destroy) {
  auto& res = pool.Slot(id);
  // The full Id is compared, stamp included, so a slot that now holds another resource is not torn
  // down through an old Id.
  if (res.Id == id) {
    // A failed resource owns no GL objects; its fields are only reset.
    if (res.State == ResourceState::Valid && id.IsValid()) {
      // Runs before Unassign, while the slot still holds the objects to release.
      destroy(&res);
    } else {
      res.Clear();
    }
  }
  pool.Unassign(id);
}

}  // namespace

// The type bits of the Id choose the pool and the matching factory call.
void gfxResourceContainer::destroyResource(const Id& id) {
  switch (id.Type) {
    case GfxResourceType::Texture:
      destroyIn(this->texturePool, id, [this](texture* res) { this->factory.destroyTexture(res); });
      break;
    case GfxResourceType::Mesh:
      destroyIn(this->meshPool, id, [this](mesh* res) { this->factory.destroyMesh(res); });
      break;
    case GfxResourceType::Shader:
      destroyIn(this->shaderPool, id, [this](shader* res) { this->factory.destroyShader(res); });
      break;
    case GfxResourceType::Pipeline:
      destroyIn(this->pipelinePool, id, [this](pipeline* res) { this->factory.destroyPipeline(res); });
      break;
    case GfxResourceType::RenderPass:
      destroyIn(this->renderPassPool, id, [this](renderPass* res) { this->factory.destroyRenderPass(res); });
      break;
    // Reached by a type that belongs to none of the five pools.
    default: torvik_assert(false);
  }
}

}  // namespace _priv
}  // namespace Torvik
