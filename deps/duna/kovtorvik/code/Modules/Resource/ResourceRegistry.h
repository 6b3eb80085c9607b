// Every live resource by id, by shared locator and by label.
#pragma once

#include <cstdint>

#include "Core/Containers/Array.h"
#include "Core/Containers/Map.h"
#include "Gfx/Id.h"
#include "Resource/Locator.h"
#include "Resource/ResourceLabel.h"

namespace Torvik {

class ResourceRegistry {
 public:
  struct Entry {
    Torvik::Locator locator;
    Torvik::Id id;
    ResourceLabel label = InvalidResourceLabel;
  };

  void Setup(int32_t capacity);
  void Discard();
  bool IsValid() const { return this->valid; }

  void Add(const Locator& loc, Id id, ResourceLabel label);
  // The invalid id for the non-shared locator and for unknown names.
  Id Lookup(const Locator& loc) const;
  // Removes every entry of the label (AllResourceLabels: every entry); a
  // shared shader goes only with AllResourceLabels. Ids in removal order.
  Array<Id> Remove(ResourceLabel label);

  int32_t NumEntries() const { return this->entries.Size(); }
  const Entry& EntryAt(int32_t index) const { return this->entries[index]; }
  bool Contains(Id id) const { return this->idIndexMap.Contains(id); }

 private:
  bool valid = false;
  Array<Entry> entries;
  Map<Torvik::Locator, int32_t> locatorIndexMap;
  Map<Torvik::Id, int32_t> idIndexMap;
};

}  // namespace Torvik
