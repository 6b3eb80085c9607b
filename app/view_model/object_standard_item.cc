#include "view_model/object_standard_item.h"

namespace repair {

void ObjectStandardItem::setData(const QVariant& value, int role) {
  if (data(role) == value && data(role).isValid() == value.isValid()) return;
  QStandardItem::setData(value, role);
  const QModelIndex self = index();
  emit dataChanged(self, self, {role});
}

}  // namespace repair
