#include "av_toolbox/iosource/format_cache_manager.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "FileUtil.h"
#include "Random.h"
#include "StringUtil.h"
#include "Uri.h"
#include "llog.h"

namespace zor {

namespace {
constexpr size_t kRecentListSize = 6;
constexpr int64_t kFolderSizeLimit = 104857600;  // 100 MiB
constexpr size_t kFolderFileLimit = 200;
const char kFilePrefix[] = "formatparse_";
}  // namespace

bool ReadBinaryFile(const std::string& path, std::vector<uint8_t>* out) {
  out->clear();
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) {
    const char* text = strerror(errno);
    LOG(3) << "open failed, file:" << path << " err:" << (text ? text : "null");
    return false;
  }
  uint8_t piece[65536];
  bool ok = true;
  for (;;) {
    size_t n = fread(piece, 1, sizeof(piece), file);
    out->insert(out->end(), piece, piece + n);
    if (n < sizeof(piece)) {
      ok = !ferror(file);
      break;
    }
  }
  fclose(file);
  if (!ok) out->clear();
  return ok;
}

FormatCacheManager* FormatCacheManager::Inst(const std::string& folder) {
  // The logger outlives the registry: it is made first, so it is destroyed last.
  LLog::Instance();
  Configuration::GetInstance();
  static std::mutex registryMutex;
  static std::map<std::string, std::shared_ptr<FormatCacheManager>> registry;
  std::lock_guard<std::mutex> lock(registryMutex);
  auto& manager = registry[folder];
  if (!manager) manager = std::make_shared<FormatCacheManager>(folder);
  return manager.get();
}

FormatCacheManager::FormatCacheManager(const std::string& folder)
    : setting_(folder, DiskCacheSetting::kFormatParse), writeQueue_(10, "FormatWrt"), cleanQueue_(2, "FormatClr") {
  if (!setting_.rootDir.empty()) {
    CreateDiretoryIfNotExist(setting_.dir);
    AsyncClean();
  }
}

FormatCacheManager::~FormatCacheManager() {
  if (!setting_.rootDir.empty()) AsyncClean();
  writeQueue_.WaitForAllFinished();
  cleanQueue_.WaitForAllFinished();
}

std::string FormatCacheManager::CachePath(const std::string& hashKey) const {
  return brenk::AppendPath(setting_.dir, kFilePrefix + hashKey);
}

std::shared_ptr<FormatMemcache> FormatCacheManager::GetOrCreateCache(const std::string& url) {
  const std::string base = brenk::Uri(url).BaseUrl();
  if (auto cache = GetCache(base)) return cache;
  return std::make_shared<FormatMemcache>(base, "");
}

std::shared_ptr<FormatMemcache> FormatCacheManager::GetCache(const std::string& url) {
  if (!CreateDiretoryIfNotExist(setting_.dir)) return nullptr;
  const std::string base = brenk::Uri(url).BaseUrl();
  const std::string key = GenerateMD5HashKey(base);
  {
    std::lock_guard<std::mutex> lock(listMutex_);
    if (removingKeys_.count(key)) return nullptr;
    for (const auto& cache : recentList_)
      if (cache->GetHashKey() == key) return cache;
  }
  auto cache = TryLoadFromDisk(base, key);
  if (!cache) return nullptr;
  std::lock_guard<std::mutex> lock(listMutex_);
  AddToRecentList(cache);
  return cache;
}

std::shared_ptr<FormatMemcache> FormatCacheManager::TryLoadFromDisk(const std::string& url,
                                                                    const std::string& key) {
  const std::string path = CachePath(key);
  if (!brenk::IsFile(path)) return nullptr;
  std::vector<uint8_t> data;
  {
    std::lock_guard<std::mutex> lock(fileMutex_);
    ReadBinaryFile(path, &data);
  }
  if (data.empty()) {
    AsyncRemove(url, key);
    return nullptr;
  }
  auto cache = FormatMemcache::CreateFromMemory(ByteSpan(data.data(), data.size()));
  if (!cache) {
    LOG(3) << "load cache failed for url:" << UrlForLog(url);
    AsyncRemove(url, key);
    return nullptr;
  }
  return cache;
}

void FormatCacheManager::AddToRecentList(const std::shared_ptr<FormatMemcache>& cache) {
  const std::string key = cache->GetHashKey();
  for (const auto& entry : recentList_)
    if (entry->GetHashKey() == key) return;
  recentList_.push_back(cache);
  if (recentList_.size() > kRecentListSize) recentList_.pop_front();
}

void FormatCacheManager::Commit(const std::shared_ptr<FormatMemcache>& cache) {
  {
    std::lock_guard<std::mutex> lock(listMutex_);
    AddToRecentList(cache);
  }
  if (setting_.rootDir.empty()) return;
  bool dirty;
  {
    std::lock_guard<std::mutex> lock(cache->mutex());
    dirty = cache->dirty();
  }
  if (dirty) AsyncUpdate(cache);
}

void FormatCacheManager::AsyncUpdate(const std::shared_ptr<FormatMemcache>& cache) {
  writeQueue_.AddAsyncTask([this, cache] {
    const std::string key = cache->GetHashKey();
    const std::string url = cache->GetUrl();
    {
      std::lock_guard<std::mutex> lock(listMutex_);
      if (removingKeys_.count(key)) return;
    }
    {
      std::lock_guard<std::mutex> lock(cache->mutex());
      cache->ClearDirty();
    }
    auto bytes = cache->SerializeToMemory();
    if (!bytes) {
      LOG(3) << "serialize failed for url:" << UrlForLog(url);
      return;
    }
    const std::string path = CachePath(key);
    const std::string temporary = path + "." + brenk::GenerateUUID();
    if (!brenk::WriteFile(temporary, bytes->data(), long(bytes->size()))) {
      LOG(3) << "write format cache failed, url:" << UrlForLog(url) << " path:" << temporary;
      brenk::DeletePath(temporary, false);
      return;
    }
    std::lock_guard<std::mutex> lock(fileMutex_);
    if (brenk::IsFile(path) && !SimpleCacheDeleteFile(path))
      LOG(3) << "delete old cache file failed, url:" << UrlForLog(url) << " path:" << path;
    int ret = rename(temporary.c_str(), path.c_str());
    if (ret != 0) {
      LOG(3) << "rename format cache failed, ret: " << ret << " filepath:" << path;
      brenk::DeletePath(temporary, false);
    }
  });
}

void FormatCacheManager::Remove(const std::string& url, const std::string& hashKey) {
  const std::string base = brenk::Uri(url).BaseUrl();
  if (base.empty()) {
    LOG(2) << "Remove empty baseUrl, uri: " << UrlForLog(url);
    return;
  }
  AsyncRemove(base, hashKey.empty() ? GenerateMD5HashKey(base) : hashKey);
}

void FormatCacheManager::AsyncRemove(const std::string& url, const std::string& key) {
  {
    std::lock_guard<std::mutex> lock(listMutex_);
    recentList_.remove_if([&](const std::shared_ptr<FormatMemcache>& c) { return c->GetHashKey() == key; });
    if (setting_.rootDir.empty()) return;
    removingKeys_.insert(key);
  }
  writeQueue_.AddAsyncTask([this, url, key] {
    const std::string path = CachePath(key);
    {
      std::lock_guard<std::mutex> lock(fileMutex_);
      if (brenk::IsFile(path)) {
        LOG(3) << "remove format cache of uri:" << UrlForLog(url);
        if (!SimpleCacheDeleteFile(path))
          LOG(3) << "delete cache file failed, url:" << UrlForLog(url) << " path:" << path;
      }
    }
    std::lock_guard<std::mutex> lock(listMutex_);
    removingKeys_.erase(key);
  });
}

void FormatCacheManager::AsyncClean() {
  cleanQueue_.AddAsyncTask([this] { CleanFolder(); });
}

void FormatCacheManager::CleanFolder() {
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<brenk::FileListInfo> listing = brenk::QueryFileListInDirectory(setting_.dir);
  if (listing) {
    int64_t total = listing->totalSize;
    size_t count = listing->entries.size();
    if (total >= kFolderSizeLimit || count >= kFolderFileLimit) {
      std::vector<brenk::FileInfo> files = listing->entries;
      std::stable_sort(files.begin(), files.end(), [](const brenk::FileInfo& a, const brenk::FileInfo& b) {
        return a.accessTime < b.accessTime;
      });
      for (const brenk::FileInfo& file : files) {
        const std::string path = brenk::AppendPath(setting_.dir, file.name);
        total -= file.size;
        --count;
        if (brenk::StringStartsWith(file.name, kFilePrefix)) {
          {
            std::lock_guard<std::mutex> lock(fileMutex_);
            if (!SimpleCacheDeleteFile(path)) LOG(1) << "clean cache failed. path:" << path;
          }
          if (total < kFolderSizeLimit && count < kFolderFileLimit) break;
        } else {
          brenk::DeletePath(path, false);
          LOG(1) << "remove unknown file:" << path;
        }
      }
    }
  }
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  if (ms >= 1001) LOG(1) << "cost " << ms << "ms while clean cache folder:" << setting_.dir;
}

}  // namespace zor
