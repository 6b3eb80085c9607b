// Format-probe caches of one folder: lookup, background writes and removals, folder trimming.
#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "DispatchQueue.h"
#include "av_toolbox/iosource/format_memcache.h"
#include "av_toolbox/iosource/io_source_param.h"

namespace zor {

class FormatCacheManager {
 public:
  // One manager per folder, alive until the program exits.
  static FormatCacheManager* Inst(const std::string& folder);

  explicit FormatCacheManager(const std::string& folder);
  ~FormatCacheManager();

  // Never null.
  std::shared_ptr<FormatMemcache> GetOrCreateCache(const std::string& url);
  std::shared_ptr<FormatMemcache> GetCache(const std::string& url);
  std::shared_ptr<FormatMemcache> TryLoadFromDisk(const std::string& url, const std::string& hashKey);
  void Commit(const std::shared_ptr<FormatMemcache>& cache);
  // An empty hashKey means the key of the URL.
  void Remove(const std::string& url, const std::string& hashKey);
  void AsyncRemove(const std::string& url, const std::string& hashKey);
  void AsyncUpdate(const std::shared_ptr<FormatMemcache>& cache);
  void AsyncClean();

  const DiskCacheSetting& setting() const { return setting_; }

  FormatCacheManager(const FormatCacheManager&) = delete;
  FormatCacheManager& operator=(const FormatCacheManager&) = delete;

 private:
  void AddToRecentList(const std::shared_ptr<FormatMemcache>& cache);
  std::string CachePath(const std::string& hashKey) const;
  void CleanFolder();

  DiskCacheSetting setting_;
  std::mutex listMutex_;
  std::mutex fileMutex_;
  std::list<std::shared_ptr<FormatMemcache>> recentList_;
  std::set<std::string> removingKeys_;
  brenk::DispatchQueue writeQueue_;
  brenk::DispatchQueue cleanQueue_;
};

// The whole file, or false when it cannot be read.
bool ReadBinaryFile(const std::string& path, std::vector<uint8_t>* out);

}  // namespace zor
