// The two views of the repair list that QML shows: the units repaired
// successfully (latest first) and all the others (in list order).
#pragma once

#include <QSortFilterProxyModel>

namespace repair {

// Roles the filters read (see the repair list model).
constexpr int kStatusRole = Qt::UserRole + 21;        // 277
constexpr int kCompleteTimeRole = Qt::UserRole + 32;  // 288, unnamed
constexpr int kCompleteOrderRole = Qt::UserRole + 38;  // 294, unnamed: the order the times were set in

class RepairSuccessProxyModel : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit RepairSuccessProxyModel(QObject* parent = nullptr) : QSortFilterProxyModel(parent) {}

 protected:
  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

class UnRepairSuccessProxyModel : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit UnRepairSuccessProxyModel(QObject* parent = nullptr) : QSortFilterProxyModel(parent) {}

 protected:
  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;
};

}  // namespace repair
