// Idle offscreen render passes (an RGBA8 colour texture, optionally with
// depth, and the pass that renders into it), reused by size, depth,
// sampling, wrap and filter mode.
#pragma once

#include <cstdint>
#include <list>

#include "Gfx/GfxTypes.h"
#include "Gfx/Id.h"
#include "Gfx/PassSetup.h"
#include "Gfx/TextureSetup.h"
#include "Resource/ResourceLabel.h"

namespace Torvik {

class AppContext;
class Gfx;

// One pass with the setups it was made from; the texture and the pass share
// Label. Copies share the GPU resources.
class RenderPassItem {
 public:
  RenderPassItem() = default;
  RenderPassItem(const Id& passId, const TextureSetup& texSetup, const Torvik::PassSetup& passSetup,
                 ResourceLabel label)
      : PassId(passId), TexSetup(texSetup), PassSetup(passSetup), Label(label) {}

  Id PassId;
  TextureSetup TexSetup;
  Torvik::PassSetup PassSetup;
  ResourceLabel Label = InvalidResourceLabel;
};

class RenderPassPool {
 public:
  RenderPassPool(AppContext* ctx, uint64_t capacity) : appContext_(ctx), capacity_(capacity) {}
  RenderPassPool(const RenderPassPool&) = delete;
  RenderPassPool& operator=(const RenderPassPool&) = delete;
  ~RenderPassPool() { this->PurgeUnusedRenderPasses(); }

  // An idle match, oldest first; else a new pass, after evicting the oldest
  // idle item when the pool is full. msaa asks for 4 samples where the
  // context has multisampled targets.
  RenderPassItem FetchRenderPass(int32_t width, int32_t height, bool depth, bool msaa, TextureWrapMode::Code wrap,
                                 TextureFilterMode::Code filter);
  // Never evicts: the idle list may outgrow the capacity until the next
  // fetch that creates a pass.
  void ReturnRenderPass(const RenderPassItem& item);
  void PurgeUnusedRenderPasses();

  const std::list<RenderPassItem>& IdleItems() const { return this->items_; }
  uint64_t Capacity() const { return this->capacity_; }
  Gfx* gfx();

 private:
  void destroy(RenderPassItem& item);

  AppContext* appContext_;
  uint64_t capacity_;
  std::list<RenderPassItem> items_;
};

}  // namespace Torvik
