/*
 * Keeps entries in one dense array and finds them through two maps whose values are array indices,
 * one keyed by id and one by shared locator. Add appends an entry and records its index, Lookup
 * goes from locator to index to id, and Remove repairs the indices whenever an erase moves an
 * entry.
 */
#include "Resource/ResourceRegistry.h"

#include "Core/Assertion.h"
#include "Gfx/GfxResourceType.h"

namespace Torvik {
namespace {

// Scans by value, so it takes linear time. It can stop at the first hit because each entry has its
// own index.
template <class K>
void redirectFirst(Map<K, int32_t>& map, int32_t from, int32_t to) {
  for (int32_t i = 0; i < map.Size(); i++) {
    if (map.ValueAtIndex(i) == from) {
      map.ValueAtIndex(i) = to;
      return;
    }
  }
}

}  // namespace

void ResourceRegistry::Setup(int32_t capacity) {
  this->valid = true;
  this->entries.Reserve(capacity);
  this->locatorIndexMap.Reserve(capacity);
  this->idIndexMap.Reserve(capacity);
}

void ResourceRegistry::Discard() {
  this->entries.Reset();
  this->locatorIndexMap.Reset();
  this->idIndexMap.Reset();
  this->valid = false;
}

void ResourceRegistry::Add(const Locator& loc, Id id, ResourceLabel label) {
  torvik_assert(!this->idIndexMap.Contains(id));
  int32_t index = this->entries.Size();
  this->entries.Add(Entry{loc, id, label});
  if (loc.IsShared()) this->locatorIndexMap.Add(loc, index);
  this->idIndexMap.Add(id, index);
}

Id ResourceRegistry::Lookup(const Locator& loc) const {
  if (!loc.IsShared()) return Id::InvalidId();
  int32_t index = this->locatorIndexMap.FindIndex(loc);
  if (index == InvalidIndex) return Id::InvalidId();
  return this->entries[this->locatorIndexMap.ValueAtIndex(index)].id;
}

Array<Id> ResourceRegistry::Remove(ResourceLabel label) {
  Array<Id> removed;
  int32_t num = this->entries.Size();
  removed.Reserve(num < 256 ? num : 256);
  if (num == 0) return removed;
  // Going backwards, the entry swapped into slot i comes from a higher index that was already
  // examined and kept, so none is skipped.
  for (int32_t i = num - 1; i >= 0; i--) {
    const Entry& entry = this->entries[i];
    bool sharedShader = entry.locator.IsShared() && entry.id.Type == GfxResourceType::Shader;
    bool match = (label == AllResourceLabels) || (entry.label == label && !sharedShader);
    if (!match) continue;
    // Copied first, because entry refers to the slot that EraseSwapBack overwrites.
    Id id = entry.id;
    Locator loc = entry.locator;
    removed.Add(id);
    int32_t last = this->entries.Size() - 1;
    this->entries.EraseSwapBack(i);
    this->idIndexMap.Erase(id);
    if (loc.IsShared()) this->locatorIndexMap.Erase(loc);
    // With five entries, removing index 1 moves entry 4 there, so the value 4 becomes 1 in the
    // maps. A non-shared entry has no value in the locator map, and that call changes nothing.
    if (i != last) {
      redirectFirst(this->idIndexMap, last, i);
      redirectFirst(this->locatorIndexMap, last, i);
    }
  }
  return removed;
}

}  // namespace Torvik
