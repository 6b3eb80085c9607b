// Copies one repaired file, or the two files of a dual-lens take, into the
// user's folder: a copy thread and a progress thread (every 100 ms).
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <future>
#include <vector>

#include "model/global_enums.h"

namespace repair {

class SaveFile : public QObject {
  Q_OBJECT

 public:
  explicit SaveFile(QObject* parent = nullptr);
  ~SaveFile() override;  // waits for both threads

  void SaveFileMethod(const QString& from, const QString& to);
  // lensCodes: empty, or two digits for the first file's lens and two for the second's.
  void SaveFileMethod(const QString& first, const QString& second, const QString& target, QString lensCodes);
  void StopRunning();
  double GetSaveDurationTotal() const;

  // The two targets of a dual-lens save; only the file name changes.
  static std::pair<QString, QString> DualTargets(const QString& target, const QString& lensCodes);
  // Called on the copy thread as each complete file is put in place; tests stop a save there.
  // Empty: none.
  static void SetCommitObserver(std::function<void()> observer);

 signals:
  void saveFinished(bool result);
  void saveError(repair::SaveError error);
  void saveProcess(int repair_process);

 private:
  void Start();
  void CopyJob();
  void ProgressJob();
  void Finish(SaveError error, bool result);

  std::atomic<bool> finished_{false};
  std::atomic<bool> running_{true};
  std::atomic<double> duration_{0.0};
  std::atomic<int64_t> totalBytes_{0};
  std::atomic<int64_t> copiedBytes_{0};
  std::vector<QString> sources_;
  std::vector<QString> targets_;
  std::future<void> copyFuture_;
  std::future<void> progressFuture_;
  std::atomic<SaveError> error_{SaveError::NoError};
};

}  // namespace repair
