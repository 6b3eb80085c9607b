#include "view_model/repair_list_filters.h"

namespace repair {
namespace {

constexpr int kRepairSuccess = 3;

// The row's status, or nothing when the row cannot be indexed.
bool ReadStatus(const QSortFilterProxyModel& proxy, int row, const QModelIndex& parent, int* status) {
  const QAbstractItemModel* source = proxy.sourceModel();
  if (source == nullptr) return false;
  const QModelIndex index = source->index(row, proxy.filterKeyColumn() < 0 ? 0 : proxy.filterKeyColumn(), parent);
  if (!index.isValid() || index.model() == nullptr) return false;
  *status = index.data(kStatusRole).toInt();
  return true;
}

}  // namespace

bool RepairSuccessProxyModel::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const {
  int status = 0;
  if (!ReadStatus(*this, source_row, source_parent, &status)) return true;
  return status == kRepairSuccess;
}

bool RepairSuccessProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const QVariant l = left.model() != nullptr ? left.data(kCompleteTimeRole) : QVariant();
  const QVariant r = right.model() != nullptr ? right.data(kCompleteTimeRole) : QVariant();
  // The times are "yyyy-MM-dd hh:mm:ss" texts: their text order is their time order. Repairs that
  // ended within one second go by the order they ended in.
  if (l.toString() != r.toString()) return r.toString() > l.toString();
  const QVariant lo = left.model() != nullptr ? left.data(kCompleteOrderRole) : QVariant();
  const QVariant ro = right.model() != nullptr ? right.data(kCompleteOrderRole) : QVariant();
  return lo.toULongLong() < ro.toULongLong();
}

bool UnRepairSuccessProxyModel::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const {
  int status = 0;
  if (!ReadStatus(*this, source_row, source_parent, &status)) return true;
  return status != kRepairSuccess;
}

}  // namespace repair
