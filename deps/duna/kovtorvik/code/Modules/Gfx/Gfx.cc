/*
 * Puts a facade over one heap-allocated state holding the renderer, the display manager, the
 * resource pools and two creation caches. Setup builds the state and Discard takes it down;
 * drawing and resource calls read it unchecked, so they belong between those two. Resource ids are
 * resolved in the pools on use and the resulting pointers go to the renderer. Destruction by label
 * is deferred, and CommitFrame closes a frame by committing, presenting and collecting garbage.
 */
#include "Gfx/Gfx.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "Core/AppContext.h"
#include "Core/Assertion.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "Gfx/private/gfxState.h"
#include "Gfx/private/gl/glFence.h"
#include "Gfx/private/resource.h"
#include "Gfx/private/resourcePool.h"

namespace Torvik {

using namespace _priv;

namespace {

bool sameLayout(const VertexLayout& a, const VertexLayout& b) {
  if (a.NumComponents() != b.NumComponents() || a.ByteSize() != b.ByteSize()) return false;
  // Runs over the full fixed array rather than NumComponents, so unused slots must agree too.
  for (int32_t i = 0; i < GfxConfig::MaxNumVertexLayoutComponents; i++) {
    if (a.ComponentAt(i) != b.ComponentAt(i) || a.ComponentByteOffset(i) != b.ComponentByteOffset(i)) return false;
  }
  for (int32_t attr = 0; attr < VertexAttr::NumVertexAttrs; attr++) {
    const VertexAttr::Code code = static_cast<VertexAttr::Code>(attr);
    if (a.ComponentIndexByVertexAttr(code) != b.ComponentIndexByVertexAttr(code)) return false;
  }
  return true;
}

// Step functions and rates take no part.
bool samePipeline(const PipelineSetup& a, const PipelineSetup& b) {
  if (a.Shader != b.Shader || a.Locator != b.Locator || a.BlendState != b.BlendState) return false;
  // 0.5 and 0.5005 count as equal, 0.5 and 0.502 do not.
  for (int32_t i = 0; i < 4; i++) {
    // A NaN difference is a mismatch.
    if (!(std::fabs(a.BlendColor[i] - b.BlendColor[i]) <= 0.001f)) return false;
  }
  if (a.DepthStencilState != b.DepthStencilState || a.RasterizerState != b.RasterizerState ||
      a.PrimType != b.PrimType) {
    return false;
  }
  for (int32_t i = 0; i < GfxConfig::MaxNumInputMeshes; i++) {
    if (!sameLayout(a.Layouts[i], b.Layouts[i])) return false;
  }
  return true;
}

// Looks the key up and creates the resource on a miss. What is made here goes under the cache's
// own label, whatever label the caller has pushed, so it is not tied to the caller's resources and
// clearCache can release it in one go.
template <class KEY, class SETUP, class MATCH>
Id fromCache(Gfx* gfx, gfxCreationCache<KEY>& cache, const SETUP& setup, const KEY& key, MATCH match,
             const char* what) {
  for (int32_t i = 0; i < cache.count; i++) {
    if (match(cache.entries[i].Key, key)) return cache.entries[i].Id;
  }
  // The first miss draws a fresh label and keeps it; later misses push the same one again.
  if (cache.label == InvalidResourceLabel) {
    cache.label = gfx->PushResourceLabel();
  } else {
    gfx->PushResourceLabel(cache.label);
  }
  const Id id = gfx->CreateResource(setup);
  // With the table full the resource is still made and still belongs to the cache's label, but the
  // next equal request will not find it.
  if (cache.count < gfxCreationCache<KEY>::NumEntries) {
    cache.entries[cache.count].Key = key;
    cache.entries[cache.count].Id = id;
    cache.count++;
  } else {
    Log::Warn("Gfx: %s cache is full, '%s' is not cached\n", what, setup.Locator.Name().AsCStr());
  }
  gfx->PopResourceLabel();
  return id;
}

template <class KEY>
void clearCache(gfxResourceContainer& container, gfxCreationCache<KEY>& cache) {
  // Setting the count to 0 is enough to forget the entries; resetting the label lets the next miss
  // draw a new one.
  cache.count = 0;
  if (cache.label != InvalidResourceLabel) {
    container.DestroyDeferred(cache.label);
    cache.label = InvalidResourceLabel;
  }
}

}  // namespace

void Gfx::Setup(const Torvik::GfxSetup& setup) {
  torvik_assert(!IsValid());
  torvik_assert(this->appContext);
  // Built in raw memory from Memory::Alloc, so both the failure path and Discard must call the
  // destructor by hand before Memory::Free.
  gfxState* st = new (Memory::Alloc(sizeof(gfxState))) gfxState();
  st->setup = setup;
  st->displayManager.SetAppContext(this->appContext);
  st->resourceContainer.SetAppContext(this->appContext);
  st->shaderCache.appContext = this->appContext;
  st->pipelineCache.appContext = this->appContext;

  gfxPointers ptrs;
  ptrs.renderer = &st->renderer;
  ptrs.displayMgr = &st->displayManager;
  ptrs.resContainer = &st->resourceContainer;
  ptrs.meshPool = &st->resourceContainer.MeshPool();
  ptrs.shaderPool = &st->resourceContainer.ShaderPool();
  ptrs.texturePool = &st->resourceContainer.TexturePool();
  ptrs.pipelinePool = &st->resourceContainer.PipelinePool();
  ptrs.renderPassPool = &st->resourceContainer.RenderPassPool();
  // The display comes first: when it fails, the renderer and the container have not been set up
  // and need no discard.
  st->displayManager.SetupDisplay(st->setup, ptrs);
  if (!st->displayManager.IsDisplayValid()) {
    st->~gfxState();
    Memory::Free(st);
    Log::Info("Gfx::Setup failed. DisplayManager is invalid.\n");
    return;
  }
  st->renderer.setup(st->setup, ptrs);
  st->resourceContainer.setup(st->setup, ptrs);
  qtDisplayMgr* display = &st->displayManager;
  // The callback holds a raw pointer into st; the id is kept so that Discard can remove it before
  // st goes.
  st->runLoopId = this->appContext->core()->PreRunLoop()->Add([display] { display->ProcessSystemEvents(); });
  this->setupThread = std::this_thread::get_id();
  this->state = st;
}

void Gfx::Discard() {
  gfxState* st = this->state;
  // Without a state there is nothing to take down, so a second Discard returns here.
  if (!st) return;
  // The caches only queue their labels, so GarbageCollect runs next to work through the queue, and
  // the call after it takes the remaining labels. All this comes before the renderer, the
  // container and the display are discarded.
  clearCache(st->resourceContainer, st->pipelineCache);
  clearCache(st->resourceContainer, st->shaderCache);
  st->resourceContainer.GarbageCollect();
  st->resourceContainer.Destroy(AllResourceLabels);
  this->appContext->core()->PreRunLoop()->Remove(st->runLoopId);
  st->renderer.discard();
  st->resourceContainer.discard();
  st->displayManager.DiscardDisplay();
  this->state = nullptr;
  st->~gfxState();
  Memory::Free(st);
}

const Torvik::GfxSetup& Gfx::GfxSetup() const { return this->state->setup; }
const Torvik::DisplayAttrs& Gfx::DisplayAttrs() const { return this->state->displayManager.GetDisplayAttrs(); }
const Torvik::DisplayAttrs& Gfx::PassAttrs() const { return this->state->renderer.passAttrs(); }
void* Gfx::NativeContext() const {
  return this->state ? static_cast<void*>(this->state->displayManager.Context()) : nullptr;
}
bool Gfx::QueryFeature(GfxFeature::Code feature) { return this->state->renderer.queryFeature(feature); }
int32_t Gfx::QueryGPULimit(GPUCapability::CapabilityNumber number) {
  return this->state->renderer.queryGPULimit(number);
}

ResourceLabel Gfx::PushResourceLabel() { return this->state->resourceContainer.PushLabel(); }
void Gfx::PushResourceLabel(ResourceLabel label) { this->state->resourceContainer.PushLabel(label); }
ResourceLabel Gfx::PopResourceLabel() { return this->state->resourceContainer.PopLabel(); }

ResourceNativeInfo Gfx::QueryResourceNativeInfo(const Id& id) {
  torvik_assert(id.IsValid());
  torvik_assert(id.Type == GfxResourceType::Texture || id.Type == GfxResourceType::RenderPass);
  ResourceNativeInfo info;
  info.Type = id.Type;
  gfxResourceContainer& container = this->state->resourceContainer;
  if (id.Type == GfxResourceType::Texture) {
    texture* tex = container.TexturePool().Lookup(id);
    torvik_assert(tex != nullptr);
    // A texture may hold several GL textures; activeSlot names the current one.
    info.NativeTexture = tex->glTextures[tex->activeSlot];
    return info;
  }
  renderPass* pass = container.RenderPassPool().Lookup(id);
  torvik_assert(pass != nullptr);
  info.Framebuffer = pass->glFramebuffer;
  const texture* first = pass->colorTextures[0];
  // Judged by the first colour attachment alone; without one the pass counts as single-sampled.
  info.IsMultisample = first && first->glMSAARenderbuffer != 0;
  for (int32_t i = 0; i < GfxConfig::MaxNumColorAttachments; i++) {
    const texture* tex = pass->colorTextures[i];
    // Attachments are taken to be contiguous: with slots 0 and 1 filled and 2 empty,
    // NumAttachments is 2 and later slots are not looked at.
    if (!tex) break;
    info.Attachments[i].Texture = tex->glTextures[tex->activeSlot];
    if (info.IsMultisample) info.Attachments[i].ResolveFramebuffer = pass->glMSAAResolveFramebuffers[i];
    info.NumAttachments = i + 1;
  }
  return info;
}

TextureSetup Gfx::QueryTextureSetup(const Id& id) {
  // An invalid id, like one whose texture is gone, gives a default setup; a valid id of another
  // type fails the assertion.
  if (!id.IsValid()) return TextureSetup();
  torvik_assert(id.Type == GfxResourceType::Texture);
  texture* tex = this->state->resourceContainer.TexturePool().Lookup(id);
  return tex ? tex->Setup : TextureSetup();
}

PassSetup Gfx::QueryPassSetup(const Id& id) {
  if (!id.IsValid()) return PassSetup();
  torvik_assert(id.Type == GfxResourceType::RenderPass);
  renderPass* pass = this->state->resourceContainer.RenderPassPool().Lookup(id);
  return pass ? pass->Setup : PassSetup();
}

void Gfx::WaitFinish() { this->state->renderer.waitFinish(); }

bool Gfx::WaitFrameIdle(int32_t timeoutMs) {
  // A negative timeout becomes 36,000,000 ms, ten hours, so the deadline stays a finite time
  // point. 0 merely polls the flag.
  const int64_t ms = timeoutMs < 0 ? 36000000LL : timeoutMs;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::unique_lock<std::mutex> lock(this->frameMutex);
  // wait_until releases the mutex, so CommitFrame can clear the flag meanwhile; the loop tests
  // again because a wake-up may be spurious.
  while (this->frameInFlight && std::chrono::steady_clock::now() < deadline) {
    this->frameCond.wait_until(lock, deadline);
  }
  return !this->frameInFlight;
}

void Gfx::BeginPass() { this->BeginPass(Id::InvalidId(), this->state->setup.DefaultPassAction); }

void Gfx::BeginPass(const PassAction& action) { this->BeginPass(Id::InvalidId(), action); }

void Gfx::BeginPass(const Id& passId) {
  renderPass* pass = this->state->resourceContainer.RenderPassPool().Lookup(passId);
  // Without a live pass the default action from Setup applies, and the overload below hands a null
  // pass to the renderer.
  this->BeginPass(passId, pass ? pass->Setup.DefaultAction : this->state->setup.DefaultPassAction);
}

void Gfx::BeginPass(const Id& passId, const PassAction& action) {
  renderPass* pass = this->state->resourceContainer.RenderPassPool().Lookup(passId);
  // Read by Blit, which must run outside a pass.
  this->state->inPass = true;
  this->state->renderer.beginPass(pass, action);
}

void Gfx::EndPass() {
  this->state->inPass = false;
  this->state->renderer.endPass();
}

void Gfx::ApplyViewPort(int32_t x, int32_t y, int32_t width, int32_t height, bool originTopLeft) {
  this->state->renderer.applyViewPort(x, y, width, height, originTopLeft);
}

void Gfx::ApplyDrawState(const DrawState& drawState) {
  gfxResourceContainer& container = this->state->resourceContainer;
  pipeline* pip = container.PipelinePool().Lookup(drawState.Pipeline);
  mesh* meshes[GfxConfig::MaxNumInputMeshes];
  int32_t numMeshes = 0;
  // The first invalid id ends the list, so with slots 0 and 2 set and 1 empty only slot 0 is
  // bound. An id that is valid but no longer live still counts and may leave a null pointer in the
  // array.
  while (numMeshes < GfxConfig::MaxNumInputMeshes && drawState.Mesh[numMeshes].IsValid()) {
    meshes[numMeshes] = container.MeshPool().Lookup(drawState.Mesh[numMeshes]);
    numMeshes++;
  }
  this->state->renderer.applyDrawState(pip, meshes, numMeshes);

  // Serves both stages in turn, so MaxNumVertexShaderTextures must not exceed
  // MaxNumFragmentShaderTextures.
  texture* textures[GfxConfig::MaxNumFragmentShaderTextures];
  int32_t n = 0;
  while (n < GfxConfig::MaxNumVertexShaderTextures && drawState.VSTexture[n].IsValid()) {
    textures[n] = container.TexturePool().Lookup(drawState.VSTexture[n]);
    n++;
  }
  this->state->renderer.applyTextures(ShaderStage::VS, textures, n);
  n = 0;
  while (n < GfxConfig::MaxNumFragmentShaderTextures && drawState.FSTexture[n].IsValid()) {
    textures[n] = container.TexturePool().Lookup(drawState.FSTexture[n]);
    n++;
  }
  this->state->renderer.applyTextures(ShaderStage::FS, textures, n);
}

void Gfx::applyUniformBlock(ShaderStage::Code bindStage, int32_t bindSlot, uint32_t layoutHash, const uint8_t* ptr,
                            int32_t byteSize) {
  this->state->renderer.applyUniformBlock(bindStage, bindSlot, layoutHash, ptr, byteSize);
}

void Gfx::Draw(int32_t primGroupIndex, int32_t numInstances) { this->state->renderer.draw(primGroupIndex, numInstances); }

void Gfx::Draw(const PrimitiveGroup& primGroup, int32_t numInstances) {
  this->state->renderer.draw(primGroup.BaseElement, primGroup.NumElements, numInstances);
}

void Gfx::UpdateVertices(const Id& id, const void* data, int32_t numBytes) {
  mesh* msh = this->state->resourceContainer.MeshPool().Lookup(id);
  // The renderer is called only with a live mesh; a stale id costs a warning and leaves the data
  // unused.
  if (!msh) {
    Log::Warn("Gfx::UpdateVertices: no live mesh for the id, nothing updated\n");
    return;
  }
  this->state->renderer.updateVertices(msh, data, numBytes);
}

void Gfx::UpdateIndices(const Id& id, const void* data, int32_t numBytes) {
  mesh* msh = this->state->resourceContainer.MeshPool().Lookup(id);
  if (!msh) {
    Log::Warn("Gfx::UpdateIndices: no live mesh for the id, nothing updated\n");
    return;
  }
  this->state->renderer.updateIndices(msh, data, numBytes);
}

void Gfx::UpdateTexture(const Id& id, const void* data, const ImageDataAttrs& offsetsAndSizes) {
  texture* tex = this->state->resourceContainer.TexturePool().Lookup(id);
  if (!tex) {
    Log::Warn("Gfx::UpdateTexture: no live texture for the id, nothing updated\n");
    return;
  }
  this->state->renderer.updateTexture(tex, data, offsetsAndSizes);
}

void Gfx::ReadFrame(int32_t x, int32_t y, int32_t width, int32_t height, PixelFormat::Code format, void* buffer,
                    const Id& passId, int32_t attachmentIndex) {
  renderPass* pass = this->state->resourceContainer.RenderPassPool().Lookup(passId);
  this->state->renderer.readFrame(x, y, width, height, format, buffer, pass, attachmentIndex);
  if (!this->state->flipReadBack) return;
  const int32_t byteSize = PixelFormat::ByteSize(format);
  torvik_assert_msg(byteSize > 0, "upside flip data format not support");
  if (height < 2) return;
  // Rows are taken as tightly packed, so the buffer must hold width * height * byteSize bytes.
  const size_t rowBytes = static_cast<size_t>(byteSize) * width;
  std::vector<uint8_t> row(rowBytes);
  uint8_t* bytes = static_cast<uint8_t*>(buffer);
  // Swaps rows from the outside in: with height 5, rows 0 and 4, then 1 and 3 change places and
  // row 2 stays.
  for (int32_t i = 0; i < height / 2; i++) {
    uint8_t* a = bytes + rowBytes * i;
    uint8_t* b = bytes + rowBytes * (height - 1 - i);
    memcpy(row.data(), a, rowBytes);
    memcpy(a, b, rowBytes);
    memcpy(b, row.data(), rowBytes);
  }
}

void Gfx::Blit(int32_t srcX0, int32_t srcY0, int32_t srcX1, int32_t srcY1, int32_t dstX0, int32_t dstY0, int32_t dstX1,
               int32_t dstY1, const Id& srcPass, const Id& dstPass) {
  gfxState* state = this->state;
  torvik_assert(!state->inPass);
  renderPassPool& pool = state->resourceContainer.RenderPassPool();
  state->renderer.blit(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, pool.Lookup(srcPass),
                    pool.Lookup(dstPass));
}

void Gfx::CommitFrame() {
  {
    // The flag changes under the mutex so that a waiter cannot miss it between its test and its
    // wait; the lock is dropped before notify_all so that woken threads can take it.
    std::lock_guard<std::mutex> lock(this->frameMutex);
    this->frameInFlight = false;
  }
  this->frameCond.notify_all();
  this->state->renderer.commitFrame();
  this->state->displayManager.Present();
  // Runs after Present, so labels queued by DestroyResources during the frame are not collected
  // here until its commands have been committed.
  this->state->resourceContainer.GarbageCollect();
}

void Gfx::ResetStateCache() { this->state->renderer.resetStateCache(); }

// Only queues the label; the resources are left to a later GarbageCollect, in CommitFrame or
// Discard.
void Gfx::DestroyResources(ResourceLabel label) { this->state->resourceContainer.DestroyDeferred(label); }

Id Gfx::CreateResource(const TextureSetup& setup, const void* data, int32_t size) {
  return this->state->resourceContainer.Create(setup, data, size);
}
Id Gfx::CreateResource(const MeshSetup& setup, const void* data, int32_t size) {
  return this->state->resourceContainer.Create(setup, data, size);
}
Id Gfx::CreateResource(const ShaderSetup& setup, const void*, int32_t) {
  return this->state->resourceContainer.Create(setup);
}
Id Gfx::CreateResource(const PipelineSetup& setup, const void*, int32_t) {
  return this->state->resourceContainer.Create(setup);
}
Id Gfx::CreateResource(const PassSetup& setup, const void*, int32_t) {
  return this->state->resourceContainer.Create(setup);
}

Id Gfx::CreateOrGetResourceFromCache(const ShaderSetup& setup) {
  // The Locator alone is the key: a setup with a known Locator gets the earlier shader even if its
  // other contents differ.
  return fromCache(this, this->state->shaderCache, setup, setup.Locator,
                   [](const Locator& a, const Locator& b) { return a == b; }, "shader");
}

Id Gfx::CreateOrGetResourceFromCache(const PipelineSetup& setup) {
  return fromCache(this, this->state->pipelineCache, setup, setup, samePipeline, "pipeline");
}

// FenceSync owns its glFence, pairing Memory::New here with Memory::Delete in the destructor, and
// forwards its calls to it.
FenceSync::FenceSync() : fence(Memory::New<glFence>()) {}
FenceSync::~FenceSync() { Memory::Delete(this->fence); }
void FenceSync::Singal(Gfx* gfx) { this->fence->Singal(gfx); }
SyncWaitState::Code FenceSync::CpuWait(int64_t timeoutNs) { return this->fence->CpuWait(timeoutNs); }
bool FenceSync::IsSubmited() const { return this->fence->IsSubmited(); }

}  // namespace Torvik
