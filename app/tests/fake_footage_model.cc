/*
 * Builds list rows in two steps: Row turns a few arguments into a map from role name to value, and
 * AddRow writes such a map into a new item of the given model. The models and AddRow take their
 * role numbers from the same table, so a value stored under a name is found again by a reader
 * asking for that name. AddRowOfEveryState sends a fixed set of maps through both steps.
 */
#include "fake_footage_model.h"

namespace repair::test {

namespace {
// The position sets the role number: "name" gets Qt::UserRole + 1, "id" gets Qt::UserRole + 2 and
// so on. A role missing here cannot reach a row, because AddRow looks up these names only.
const char* const kRoles[] = {"name", "id", "width", "height", "duration", "size", "path", "referPath",
                              "thumbnailPath", "dualSupport", "dualName", "dualWidth", "dualHeight",
                              "dualDuration", "dualSize", "dualPath", "dualReferPath", "selected", "enableStab",
                              "progress", "status", "repairError", "afterRepairFileSize", "afterRepairFileWidth",
                              "afterRepairFileHeight", "afterRepairFileDuration", "saveProgress", "saveStatus",
                              "saveError", "isUnknownVideo", "debugInfo", "recoveredShare", "recoveredDuration",
                              "failedPhase", "failedCause", "asksDualFile"};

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

// Walks the known roles, not the map, so a misspelt key is dropped without a message. A known role
// absent from the map stays unset and reads as an invalid QVariant.
void FakeFootageModel::AddRow(QStandardItemModel* list, const QVariantMap& roles) {
  const QHash<int, QByteArray> names = RoleNames();
  auto* item = new QStandardItem;
  for (auto it = names.begin(); it != names.end(); ++it) {
    const QString name = QString::fromUtf8(it.value());
    if (roles.contains(name)) item->setData(roles.value(name), it.key());
  }
  // The model owns the item from here on and deletes it with the row.
  list->appendRow(item);
}

// Insert replaces an existing key, so the arguments and the fixed size, duration, width and height
// win over `more`. The fields read back through more.value keep the caller's value:
// {"repairError", 5} stays 5, while a "size" in `more` becomes 1500.
QVariantMap FakeFootageModel::Row(const QString& name, bool dual, int status, QVariantMap more) {
  more.insert("name", name);
  more.insert("path", "/media/card/" + name);
  more.insert("dualSupport", dual);
  more.insert("asksDualFile", more.value("asksDualFile", dual));
  more.insert("isUnknownVideo", more.value("isUnknownVideo", false));
  more.insert("status", status);
  more.insert("size", 1500);
  more.insert("duration", "00:00:00");
  more.insert("width", 0);
  more.insert("height", 0);
  more.insert("repairError", more.value("repairError", 0));
  more.insert("saveStatus", more.value("saveStatus", 0));
  more.insert("saveError", more.value("saveError", 0));
  return more;
}

// Appends without clearing, so a second call doubles the rows. The order counts: the row height
// test scrolls to the rows to repair by index, from single.mp4 at 0 to cancelled.mp4 at 6.
void FakeFootageModel::AddRowOfEveryState() {
  struct Case {
    QStandardItemModel* list;
    QVariantMap row;
  } rows[] = {
      {&unsuccess, Row("single.mp4", false, 0)},
      {&unsuccess, Row("pair.zorv", true, 0, {{"dualPath", "/m/b.zorv"}, {"referPath", "/m/r.zorv"}})},
      {&unsuccess, Row("unknown.zorv", true, 2, {{"isUnknownVideo", true}})},
      {&unsuccess, Row("running.zorv", true, 1, {{"progress", 42}})},
      {&unsuccess, Row("failed.mp4", false, 4, {{"repairError", 5}})},
      {&unsuccess, Row("failed-pair.zorv", true, 4, {{"repairError", 5}, {"dualReferPath", "/m/r2.zorv"}})},
      {&unsuccess, Row("cancelled.mp4", false, 4, {{"repairError", 4}})},
      {&success, Row("done.mp4", false, 3, {{"afterRepairFileSize", 5000000}})},
      {&success, Row("saved.mp4", false, 3, {{"saveStatus", 2}})},
      {&success, Row("save-failed.mp4", false, 3, {{"saveStatus", 3}, {"saveError", 6}})},
      {&success, Row("saving.mp4", false, 3, {{"saveStatus", 1}, {"saveProgress", 30}})},
      {&success, Row("kept-export.zorv", true, 3, {{"failedPhase", 1}, {"repairError", 103}})},
      {&success, Row("kept-stab.zorv", true, 3, {{"failedPhase", 2}, {"repairError", 204}, {"failedCause", 2}})},
  };
  for (const Case& c : rows) AddRow(c.list, c.row);
}

}  // namespace repair::test
