// Developer overlay of one list entry: the three phase progress values of the
// entry's running repair.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <vector>

namespace repair {

class FileRepair;

class FileRepairDebugInfo : public QObject {
  Q_OBJECT
  Q_PROPERTY(double mp4Progress READ GetMp4Progress WRITE SetMp4Progress NOTIFY mp4ProgressChanged)
  Q_PROPERTY(double exportProgress READ GetExportProgress WRITE SetExportProgress NOTIFY exportProgressChanged)
  Q_PROPERTY(double stabProgress READ GetStabProgress WRITE SetStabProgress NOTIFY stabProgressChanged)

 public:
  explicit FileRepairDebugInfo(QObject* parent = nullptr) : QObject(parent) {}
  ~FileRepairDebugInfo() override { Detach(); }

  double GetMp4Progress() const { return mp4_; }
  double GetExportProgress() const { return export_; }
  double GetStabProgress() const { return stab_; }
  void SetMp4Progress(double value);
  void SetExportProgress(double value);
  void SetStabProgress(double value);

  // Follows the run's phase progress until it finishes; null detaches.
  void SetFileRepair(FileRepair* repair);
  FileRepair* GetFileRepair() const { return repair_; }

 signals:
  void mp4ProgressChanged(double value);
  void exportProgressChanged(double value);
  void stabProgressChanged(double value);

 private:
  void Detach();

  double mp4_ = 0;
  double export_ = 0;
  double stab_ = 0;
  FileRepair* repair_ = nullptr;
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace repair
