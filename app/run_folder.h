// The temporary folder of the application's instances. Each instance works
// in a run folder of its own below it ("run-XXXXXX", 0700), which it marks
// alive by an exclusive lock on the file ".lock" inside, held until it ends;
// the kernel drops the lock of a killed instance. Everything else below the
// temporary folder belongs to no live instance and may be removed.
#pragma once

#include <QString>

namespace repair {

class RunFolder {
 public:
  RunFolder() = default;
  ~RunFolder() { Release(); }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  // Makes and locks a fresh run folder below `root` (an existing folder);
  // false when none can be made. A run folder already held is released first.
  bool Take(const QString& root);
  // Drops the lock; the folder stays until a clean-up removes it.
  void Release();
  // Empty while no run folder is held.
  const QString& path() const { return path_; }

 private:
  QString path_;
  int lock_ = -1;
};

// The process's own run folder.
RunFolder& OwnRunFolder();

// Removes every entry of `root` that no live run folder owns, hidden entries
// included, except `keep`; links are removed, never followed. With
// `remove_root` the folder itself goes too once that leaves it empty.
void ClearTempFolder(const QString& root, const QString& keep, bool remove_root);

}  // namespace repair
