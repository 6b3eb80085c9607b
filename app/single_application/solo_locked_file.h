// An advisory whole-file lock (POSIX record lock) on a file; unlocking
// deletes the file. A lock taken on a file that was deleted meanwhile is
// dropped and taken again on the file the name now gives.
#pragma once

#include <QFile>
#include <QString>

namespace corvel {

class SoloLockedFile : public QFile {
 public:
  enum LockMode { NoLock = 0, ReadLock = 1, WriteLock = 2 };

  SoloLockedFile() = default;
  explicit SoloLockedFile(const QString& name) : QFile(name) {}
  ~SoloLockedFile() override;

  // Opens read-write, creating a user-only file when missing; a link under
  // the name is refused.
  bool openReadWrite();
  bool isLocked() const { return mode_ != NoLock; }
  bool lock(LockMode mode, bool block);
  bool unlock();

 private:
  bool NamesOpenFile() const;
  QString path_;
  LockMode mode_ = NoLock;
};

}  // namespace corvel
