#include "util/cache_manager.h"

#include <QFile>
#include <QFileInfo>

#include "util/path_util.h"

namespace repair {

CacheManager::CacheManager() : filter_(500, nullptr) {
  qRegisterMetaType<int64_t>("int64_t");  // the signal's argument in queued connections and spies
  connect(&watcher_, &QFileSystemWatcher::fileChanged, &filter_, &SignalFilter::onSignalSend);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, &filter_, &SignalFilter::onSignalSend);
  connect(this, &CacheManager::pathsConfigUpdated, &filter_, &SignalFilter::onSignalSend);
  connect(&filter_, &SignalFilter::timeout, this, &CacheManager::onPathChanged);
}

void CacheManager::AddCachePaths(const QStringList& paths) {
  watcher_.addPaths(paths);  // paths that cannot be watched are dropped
  emit pathsConfigUpdated();
}

// Kept as the folder walks name them: absolute and clean ("a//b" and "a/./b" are "a/b").
void CacheManager::ExcludeFiles(const QStringList& files) {
  for (const QString& file : files) excluded_.append(QFileInfo(file).absoluteFilePath());
}

int64_t CacheManager::CalculateTotalSize() const {
  int64_t total = 0;
  for (const QString& file : watcher_.files()) total += PathUtil::GetFileSize(file);
  for (const QString& dir : watcher_.directories()) total += PathUtil::GetDirSize(dir, excluded_);
  return total;
}

void CacheManager::ClearCache() {
  for (const QString& file : watcher_.files()) {
    if (!excluded_.contains(QFileInfo(file).absoluteFilePath())) QFile::remove(file);
  }
  for (const QString& dir : watcher_.directories()) PathUtil::RemoveDirPath(dir, excluded_);
  UpdateSize();
}

void CacheManager::onPathChanged() { UpdateSize(); }

void CacheManager::UpdateSize() {
  const int64_t size = CalculateTotalSize();
  if (size == cacheSize_) return;
  cacheSize_ = size;
  emit cacheSizeChanged(size);
}

}  // namespace repair
