// A registry of per-frame callbacks: additions and removals are collected;
// nothing in the engine runs them.
#pragma once

#include <cstdint>
#include <functional>

#include "Core/Containers/Map.h"
#include "Core/Containers/Set.h"

namespace Torvik {

class RunLoop {
 public:
  using Id = int32_t;
  using Func = std::function<void()>;

  // Returns the callback's id: 1, 2, 3, ... per run loop.
  Id Add(Func func);
  // A second removal of the same id ends the process.
  void Remove(Id id);

  int32_t NumPendingAdds() const { return this->pendingAdds.Size(); }
  int32_t NumPendingRemoves() const { return this->pendingRemoves.Size(); }

 private:
  struct item {
    Func func;
    bool valid = false;
  };

  Id curId = 0;
  Map<Id, item> pendingAdds;
  Set<Id> pendingRemoves;
};

}  // namespace Torvik
