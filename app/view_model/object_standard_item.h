// The repair list's item: a standard item that is also a QObject, so handlers
// can be tied to its lifetime and it can announce its own role changes.
#pragma once

#include <QModelIndex>
#include <QObject>
#include <QStandardItem>
#include <QVector>

namespace repair {

class ObjectStandardItem : public QObject, public QStandardItem {
  Q_OBJECT

 public:
  ObjectStandardItem() = default;
  ~ObjectStandardItem() override = default;

  // Stores and announces the value only when it differs from the present one.
  void setData(const QVariant& value, int role) override;

 signals:
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles = {});
};

}  // namespace repair
