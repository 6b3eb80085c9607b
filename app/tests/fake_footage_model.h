// A stand-in for the repair list's view model: the properties, calls and
// signals the scene uses, with rows set by the test and the calls recorded.
#pragma once

#include <QObject>
#include <QStandardItemModel>
#include <QStringList>

namespace repair::test {

class FakeFootageModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(int repairingNum MEMBER repairing_num NOTIFY repairingNumChanged)
  Q_PROPERTY(int savingNum MEMBER saving_num NOTIFY savingNumChanged)
  Q_PROPERTY(int loadingTotal MEMBER loading_total CONSTANT)
  Q_PROPERTY(int loadingProgress MEMBER loading_progress CONSTANT)
  Q_PROPERTY(QString loadingInfo MEMBER loading_info CONSTANT)
  Q_PROPERTY(QAbstractItemModel* successRepairFileList READ Success CONSTANT)
  Q_PROPERTY(QAbstractItemModel* unSuccessRepairFileList READ UnSuccess CONSTANT)
  Q_PROPERTY(bool crashBtnVisible MEMBER crash_visible CONSTANT)

 public:
  FakeFootageModel();
  QAbstractItemModel* Success() { return &success; }
  QAbstractItemModel* UnSuccess() { return &unsuccess; }
  // One row with the given roles (by name) in a list.
  static void AddRow(QStandardItemModel* list, const QVariantMap& roles);
  // The roles of a row named `name` on a card, with `more` on top.
  static QVariantMap Row(const QString& name, bool dual, int status, QVariantMap more = {});
  // One row of every state: seven to repair (waiting, paired, unknown,
  // running, failed, failed pair, cancelled) and six repaired (not saved,
  // saved, save failed, saving, kept after a failed export, kept after a
  // failed stabilisation).
  void AddRowOfEveryState();

  Q_INVOKABLE void addUnits(const QStringList& paths) { added << paths; }
  Q_INVOKABLE void openUnSuppourTypeEndPopup() {
    ++unsupported_calls;
    emit openUnSuppourTypeEndPopupSignal();
  }
  Q_INVOKABLE bool checkRepairErrorCancel(int error) const { return error == 4; }
  Q_INVOKABLE QString getRepairErrorText(int error) const {
    return error == 6 ? "repair.unusable_input" : "repair.real_repair_fail";
  }
  Q_INVOKABLE QString getPhaseCauseText(int cause) const { return cause ? "repair.disk_full" : ""; }
  Q_INVOKABLE QString getSaveErrorText(int) const { return "save.target_file_open_error"; }
  Q_INVOKABLE int checkRepairNecessaryFile() const { return unsuccess.rowCount(); }
  Q_INVOKABLE bool getIsLoading() const { return false; }
  Q_INVOKABLE void stopLoadingUnits() {}

  int repairing_num = 0;
  int saving_num = 0;
  int loading_total = 0;
  int loading_progress = 0;
  QString loading_info;
  bool crash_visible = false;
  QStandardItemModel success;
  QStandardItemModel unsuccess;
  QStringList added;
  int unsupported_calls = 0;

 signals:
  void repairingNumChanged(int);
  void savingNumChanged(int);
  void openUnSuppourTypeEndPopupSignal();
  void repeatUnitCount(int count);
};

}  // namespace repair::test
