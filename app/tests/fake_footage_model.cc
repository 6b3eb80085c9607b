#include "fake_footage_model.h"

namespace repair::test {

namespace {
const char* const kRoles[] = {"name", "id", "width", "height", "duration", "size", "path", "referPath",
                              "thumbnailPath", "dualSupport", "dualName", "dualWidth", "dualHeight",
                              "dualDuration", "dualSize", "dualPath", "dualReferPath", "selected", "enableStab",
                              "progress", "status", "repairError", "afterRepairFileSize", "afterRepairFileWidth",
                              "afterRepairFileHeight", "afterRepairFileDuration", "saveProgress", "saveStatus",
                              "saveError", "isUnknownVideo", "debugInfo"};

QHash<int, QByteArray> RoleNames() {
  QHash<int, QByteArray> names;
  int role = Qt::UserRole + 1;
  for (const char* name : kRoles) names.insert(role++, name);
  return names;
}
}  // namespace

FakeFootageModel::FakeFootageModel() {
  success.setItemRoleNames(RoleNames());
  unsuccess.setItemRoleNames(RoleNames());
}

void FakeFootageModel::AddRow(QStandardItemModel* list, const QVariantMap& roles) {
  const QHash<int, QByteArray> names = RoleNames();
  auto* item = new QStandardItem;
  for (auto it = names.begin(); it != names.end(); ++it) {
    const QString name = QString::fromUtf8(it.value());
    if (roles.contains(name)) item->setData(roles.value(name), it.key());
  }
  list->appendRow(item);
}

}  // namespace repair::test
