// The ordered rows of the repair list; never holds a null unit.
#pragma once

#include <QObject>
#include <memory>
#include <vector>

#include "model/repair_unit/base_repair_unit.h"

namespace repair {

class RepairUnitList : public QObject {
  Q_OBJECT

 public:
  RepairUnitList() = default;

  // index -1 appends; otherwise 0..size.
  bool AddUnit(std::shared_ptr<BaseRepairUnit> unit, int32_t index);
  bool RemoveUnit(int32_t index);
  std::shared_ptr<BaseRepairUnit> GetUnit(int32_t index) const;
  const std::vector<std::shared_ptr<BaseRepairUnit>>& GetUnits() const { return units_; }

 signals:
  void unitAdded(int index);
  void beforeUnitRemove(int index);

 private:
  bool ValidIndex(int32_t index, size_t limit) const;

  std::vector<std::shared_ptr<BaseRepairUnit>> units_;
};

}  // namespace repair
