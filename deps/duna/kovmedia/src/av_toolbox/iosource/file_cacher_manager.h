// The disk caches of one cache directory: lookup by URL, sharing, clean-up and deletion.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "av_toolbox/iosource/file_cacher.h"

namespace zor {

struct FileCacheRecord {
  std::string uri;
  std::string hashKey;
  std::shared_ptr<CacheUniqueResource> resource;
  std::weak_ptr<FileCacher> cacher;
  std::shared_ptr<BasicMetaInfo> metaInfo;
  bool marked = false;
  int64_t diskSpaceSize = 0;
  int64_t lastAccessTime = 0;
  int64_t createTime = 0;
};

class FileCacherMananger {
 public:
  // One manager per directory, alive until the program exits.
  static FileCacherMananger* Inst(const DiskCacheSetting& setting);

  explicit FileCacherMananger(const DiskCacheSetting& setting);
  ~FileCacherMananger();

  std::shared_ptr<FileCacher> GetCache(const std::string& url);
  std::shared_ptr<FileCacher> GetOrCreateCache(const std::string& url, FileCacheCreateParam param);
  void RemoveCache(const std::string& url, bool deleteLater);

  FileCacherMananger(const FileCacherMananger&) = delete;
  FileCacherMananger& operator=(const FileCacherMananger&) = delete;

 private:
  void SetupFolder();
  void CleanupInvalidFilesInDirectory(const std::set<std::string>& valid, const std::vector<std::string>& listing);
  void CleanCacheInternal();
  void EraseFileCacheFromDisk(const std::string& url, const std::string& hashKey,
                              const std::shared_ptr<CacheUniqueResource>& resource);
  std::shared_ptr<CacheUniqueResource> GetUniqueResource(const std::string& url, const std::string& hashKey);
  std::shared_ptr<FileCacher> GetCacheInternal(const std::string& url, const std::string& hashKey);
  void EnterRecord(const std::string& url, const std::shared_ptr<CacheUniqueResource>& resource,
                   const std::shared_ptr<FileCacher>& cacher);
  // Base URL of an http(s) URL, else empty (with the warning).
  std::string SupportedBaseUrl(const std::string& url);

  std::map<std::string, FileCacheRecord> records_;
  std::map<std::string, std::shared_ptr<CacheUniqueResource>> resources_;
  std::mutex mutex_;
  DiskCacheSetting setting_;
};

}  // namespace zor
