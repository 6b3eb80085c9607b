/*
 * Lends out offscreen passes and keeps the idle ones for reuse. FetchRenderPass takes a match off
 * the list or creates a pass, and ReturnRenderPass appends it again; while lent out, a pass is
 * unknown to the pool, so neither eviction nor purging reaches it.
 */
#include "Engine/Render/RenderPassPool.h"

#include "Core/AppContext.h"
#include "Core/Assertion.h"
#include "Gfx/GfxFeature.h"

namespace Torvik {

Gfx* RenderPassPool::gfx() {
  torvik_assert(this->appContext_);
  return this->appContext_->gfx();
}

void RenderPassPool::destroy(RenderPassItem& item) {
  // Clearing the label below makes a second call on the same item do nothing; other copies keep
  // theirs.
  if (item.Label == InvalidResourceLabel) return;
  this->gfx()->DestroyResources(item.Label);
  item.Label = InvalidResourceLabel;
}

RenderPassItem RenderPassPool::FetchRenderPass(int32_t width, int32_t height, bool depth, bool msaa,
                                               TextureWrapMode::Code wrap, TextureFilterMode::Code filter) {
  const PixelFormat::Code depthFormat = depth ? PixelFormat::DEPTH : PixelFormat::None;
  // Settled before the search, so that without multisampled targets an msaa request can match a
  // single-sample pass.
  const int32_t sampleCount = msaa && this->gfx()->QueryFeature(GfxFeature::MultisampleTargets) ? 4 : 1;

  for (auto it = this->items_.begin(); it != this->items_.end(); ++it) {
    const TextureSetup& tex = it->TexSetup;
    if (tex.Width == width && tex.Height == height && tex.DepthFormat == depthFormat &&
        tex.SampleCount == sampleCount && tex.Sampler.WrapU == wrap && tex.Sampler.WrapV == tex.Sampler.WrapU &&
        tex.Sampler.MinFilter == filter && tex.Sampler.MagFilter == filter) {
      RenderPassItem item = *it;
      this->items_.erase(it);
      return item;
    }
  }

  // The empty test matters at capacity 0, where front() would have no element. Only one item goes
  // per created pass: with capacity 2 and 4 idle, 3 remain.
  if (!this->items_.empty() && this->items_.size() >= this->capacity_) {
    this->destroy(this->items_.front());
    this->items_.pop_front();
  }

  Gfx* gfx = this->gfx();
  // One label covers texture and pass, so destroy releases both together.
  gfx->PushResourceLabel();
  TextureSetup texSetup = TextureSetup::RenderTarget2D(width, height, PixelFormat::RGBA8, depthFormat);
  texSetup.Sampler.WrapU = wrap;
  texSetup.Sampler.WrapV = wrap;
  texSetup.Sampler.MinFilter = filter;
  texSetup.Sampler.MagFilter = filter;
  texSetup.SampleCount = sampleCount;
  const Id texId = gfx->CreateResource(texSetup);
  const PassSetup passSetup = PassSetup::From(texId, depth ? texId : Id::InvalidId());
  const Id passId = gfx->CreateResource(passSetup);
  const ResourceLabel label = gfx->PopResourceLabel();
  return RenderPassItem(passId, texSetup, passSetup, label);
}

// A fetched item may be returned once only; a second return could lend the same pass to two
// callers.
void RenderPassPool::ReturnRenderPass(const RenderPassItem& item) { this->items_.push_back(item); }

void RenderPassPool::PurgeUnusedRenderPasses() {
  // A discarded facade has already released every resource.
  if (!this->items_.empty() && this->gfx()->IsValid()) {
    for (auto& item : this->items_) this->destroy(item);
  }
  this->items_.clear();
}

}  // namespace Torvik
