// A fixed set of slots for one resource type: Ids with a slot index and a
// unique stamp, free slots reused first in, first out.
#pragma once

#include <cstdint>

#include "Core/Assertion.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/Queue.h"
#include "Core/Log.h"
#include "Gfx/GfxResourceType.h"
#include "Gfx/GfxTypes.h"

namespace Torvik {
namespace _priv {

template <class RESOURCE>
class ResourcePool {
 public:
  void Setup(GfxResourceType::Code resType, int32_t poolSize);
  void Discard();
  bool IsValid() const { return this->valid; }
  // Advances the frame counter.
  void Update() { this->frameCounter++; }

  // A new Id on the next free slot; the pool must not be full.
  Id AllocId();
  // Marks the slot of id as taken by it, in state Setup; returns the slot.
  RESOURCE& Assign(const Id& id);
  void UpdateState(const Id& id, ResourceState::Code state);
  // Frees the slot of id; a slot no longer holding id is only warned about.
  void Unassign(const Id& id);
  // The slot's resource when it holds id and is Valid; else null.
  RESOURCE* Lookup(const Id& id);
  // The slot of id, whatever it holds.
  RESOURCE& Slot(const Id& id) { return this->slots[id.SlotIndex]; }

  bool IsFull() const { return this->freeSlots.Empty(); }
  int32_t NumFreeSlots() const { return this->freeSlots.Size(); }
  int32_t Size() const { return this->slots.Size(); }
  uint16_t MaxUsedSlot() const { return this->maxUsedSlot; }
  int32_t FrameCounter() const { return this->frameCounter; }
  GfxResourceType::Code Type() const { return static_cast<GfxResourceType::Code>(this->resourceType); }
  const char* Name() const;

  Array<RESOURCE>& Slots() { return this->slots; }

 private:
  uint16_t maxUsedSlot = 0;
  bool valid = false;
  int32_t frameCounter = 0;
  uint32_t uniqueCounter = 0;
  uint16_t resourceType = GfxResourceType::InvalidResourceType;
  Array<RESOURCE> slots;
  Queue<uint16_t> freeSlots;
};

template <class RESOURCE>
void ResourcePool<RESOURCE>::Setup(GfxResourceType::Code resType, int32_t poolSize) {
  this->resourceType = static_cast<uint16_t>(resType);
  this->slots.Reserve(poolSize);
  this->freeSlots.Reserve(poolSize);
  this->maxUsedSlot = 0;
  for (int32_t i = 0; i < poolSize; i++) {
    this->slots.Add(RESOURCE());
    this->freeSlots.Enqueue(static_cast<uint16_t>(i));
  }
  this->valid = true;
}

template <class RESOURCE>
void ResourcePool<RESOURCE>::Discard() {
  this->valid = false;
  this->maxUsedSlot = 0;
  this->slots.Clear();
  this->freeSlots.Clear();
}

template <class RESOURCE>
Id ResourcePool<RESOURCE>::AllocId() {
  uint32_t stamp = this->uniqueCounter++;
  uint16_t slot = this->freeSlots.Dequeue();
  if (slot > this->maxUsedSlot) this->maxUsedSlot = slot;
  return Id(slot, stamp, this->resourceType);
}

template <class RESOURCE>
RESOURCE& ResourcePool<RESOURCE>::Assign(const Id& id) {
  RESOURCE& res = this->slots[id.SlotIndex];
  res.Id = id;
  res.State = ResourceState::Setup;
  res.FrameCount = this->frameCounter;
  return res;
}

template <class RESOURCE>
void ResourcePool<RESOURCE>::UpdateState(const Id& id, ResourceState::Code state) {
  RESOURCE& res = this->slots[id.SlotIndex];
  if (res.Id == id) {
    res.State = state;
    res.FrameCount = this->frameCounter;
  } else {
    Log::Warn("ResourcePool::UpdateState(): id not in pool (type: '%d', slot: '%d')\n", id.Type, id.SlotIndex);
  }
}

template <class RESOURCE>
void ResourcePool<RESOURCE>::Unassign(const Id& id) {
  RESOURCE& res = this->slots[id.SlotIndex];
  if (res.Id != id) {
    Log::Warn("ResourcePool::Unassign(): id not in pool (type: '%d', slot: '%d')\n", id.Type, id.SlotIndex);
    return;
  }
  res.Id = Id::InvalidId();
  res.State = ResourceState::Initial;
  res.FrameCount = 0;
  while (this->maxUsedSlot > 0 && this->slots[this->maxUsedSlot].State == ResourceState::Initial) {
    this->maxUsedSlot--;
  }
  this->freeSlots.Enqueue(id.SlotIndex);
}

template <class RESOURCE>
RESOURCE* ResourcePool<RESOURCE>::Lookup(const Id& id) {
  if (!id.IsValid()) return nullptr;
  RESOURCE& res = this->slots[id.SlotIndex];
  if (res.Id == id && res.State == ResourceState::Valid) return &res;
  return nullptr;
}

template <class RESOURCE>
const char* ResourcePool<RESOURCE>::Name() const {
  switch (this->resourceType) {
    case GfxResourceType::Mesh: return "Mesh";
    case GfxResourceType::Texture: return "Texture";
    case GfxResourceType::Shader: return "Shader";
    case GfxResourceType::Pipeline: return "Pipeline";
    case GfxResourceType::RenderPass: return "RenderPass";
    default: return "Unknown";
  }
}

}  // namespace _priv
}  // namespace Torvik
