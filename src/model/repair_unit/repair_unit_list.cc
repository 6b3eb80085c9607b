/*
 * Keeps repair units in an ordered vector, checks indexes through ValidIndex and signals an
 * insertion after it happened, a removal before it.
 */
#include "model/repair_unit/repair_unit_list.h"

#include "llog.h"

namespace repair {

bool RepairUnitList::ValidIndex(int32_t index, size_t limit) const {
  if (index >= 0 && static_cast<size_t>(index) < limit) return true;
  LOG(3) << "index is invalid, index: " << index << ", size is " << units_.size();
  return false;
}

bool RepairUnitList::AddUnit(std::shared_ptr<BaseRepairUnit> unit, int32_t index) {
  if (!unit) {
    LOG(3) << "cannot add null";
    return false;
  }
  if (index == -1) index = static_cast<int32_t>(units_.size());
  // The limit is size + 1 so that the append position passes: with 3 units, index 3 is valid here
  // but not in GetUnit.
  if (!ValidIndex(index, units_.size() + 1)) return false;
  units_.insert(units_.begin() + index, std::move(unit));
  emit unitAdded(index);
  return true;
}

bool RepairUnitList::RemoveUnit(int32_t index) {
  if (!ValidIndex(index, units_.size())) return false;
  // Emitted while the unit is still listed, so a directly connected handler can fetch it with
  // GetUnit(index).
  emit beforeUnitRemove(index);
  // A handler may have changed the list; remove the entry if it is still there.
  if (static_cast<size_t>(index) < units_.size()) units_.erase(units_.begin() + index);
  return true;
}

std::shared_ptr<BaseRepairUnit> RepairUnitList::GetUnit(int32_t index) const {
  if (!ValidIndex(index, units_.size())) return nullptr;
  return units_[static_cast<size_t>(index)];
}

}  // namespace repair
