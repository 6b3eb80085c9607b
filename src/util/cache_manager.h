// Watches the cache folders and files, reports their total size (debounced
// by 500 ms) and clears them, keeping the excluded files.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <cstdint>

#include "util/signal_filter.h"

namespace repair {

class CacheManager : public QObject {
  Q_OBJECT

 public:
  CacheManager();

  void AddCachePaths(const QStringList& paths);
  void ExcludeFiles(const QStringList& files);
  int64_t GetCacheSize() const { return cacheSize_; }
  int64_t CalculateTotalSize() const;
  void ClearCache();

 signals:
  void pathsConfigUpdated();
  void cacheSizeChanged(int64_t size);

 public slots:
  void onPathChanged();

 private:
  void UpdateSize();

  QFileSystemWatcher watcher_;
  SignalFilter filter_;
  int64_t cacheSize_ = 0;
  QStringList excluded_;
};

}  // namespace repair
