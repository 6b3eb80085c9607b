/*
 * Records additions and removals in separate containers; removing an id leaves its pending
 * addition in place.
 */
#include "Core/RunLoop.h"

#include <utility>

namespace Torvik {

RunLoop::Id RunLoop::Add(Func func) {
  Id id = ++this->curId;
  this->pendingAdds.Add(Id(id), item{std::move(func), false});
  return id;
}

void RunLoop::Remove(Id id) { this->pendingRemoves.Insert(id); }

}  // namespace Torvik
