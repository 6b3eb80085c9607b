#include "av_toolbox/iosource/file_cacher_manager.h"

#include <algorithm>

#include "FileUtil.h"
#include "StringUtil.h"
#include "Uri.h"
#include "av_toolbox/iosource/cache_meta_file.h"
#include "llog.h"

namespace zor {

namespace {
constexpr int64_t kExtraInfoExpirySeconds = 2592000;  // 30 days

int64_t SizeOf(const FileCacheRecord& r) { return r.metaInfo ? r.metaInfo->diskSpaceSize : r.diskSpaceSize; }
int64_t AccessOf(const FileCacheRecord& r) { return r.metaInfo ? r.metaInfo->lastAccessTime : r.lastAccessTime; }
int64_t CreatedOf(const FileCacheRecord& r) { return r.metaInfo ? r.metaInfo->createTime : r.createTime; }
bool InUse(const FileCacheRecord& r) { return !r.cacher.expired(); }
}  // namespace

FileCacherMananger* FileCacherMananger::Inst(const DiskCacheSetting& setting) {
  // The logger outlives the registry: it is made first, so it is destroyed last.
  LLog::Instance();
  Configuration::GetInstance();
  static std::mutex registryMutex;
  static std::map<std::string, std::shared_ptr<FileCacherMananger>> registry;
  std::lock_guard<std::mutex> lock(registryMutex);
  auto& manager = registry[setting.dir];
  if (!manager) manager = std::make_shared<FileCacherMananger>(setting);
  return manager.get();
}

FileCacherMananger::FileCacherMananger(const DiskCacheSetting& setting) : setting_(setting) {
  CreateDiretoryIfNotExist(setting_.dir);
  SetupFolder();
}

FileCacherMananger::~FileCacherMananger() {
  std::lock_guard<std::mutex> lock(mutex_);
  CleanCacheInternal();
}

void FileCacherMananger::SetupFolder() {
  PerformanceTrackingObj timer("setup cache folder:" + setting_.dir);
  std::lock_guard<std::mutex> lock(mutex_);
  records_.clear();
  const std::vector<std::string> listing = brenk::GetFileListInDirectory(setting_.dir);
  std::set<std::string> valid;
  for (const std::string& name : listing) {
    if (!brenk::StringEndsWithIgnoreCase(name, ".json")) continue;
    auto cache = MetaPersistentUtil::Load(brenk::AppendPath(setting_.dir, name));
    if (!cache) {
      LOG(3) << this << " load json: " << name << " failed. ";
      continue;
    }
    const auto& meta = cache->metaInfo();
    if (name != meta->hashKey + ".json") {
      LOG(3) << this << " json filename[" << name << "] not match with hash: " << meta->hashKey + ".json";
      continue;
    }
    FileCacheRecord record;
    record.uri = meta->uri;
    record.hashKey = meta->hashKey;
    record.diskSpaceSize = meta->diskSpaceSize;
    record.lastAccessTime = meta->lastAccessTime;
    record.createTime = meta->createTime;
    records_[meta->hashKey] = record;
    for (int32_t index : cache->GetSliceIndexListOnDisk()) valid.insert(SliceFileName(meta->hashKey, index));
    valid.insert(name);
  }
  CleanupInvalidFilesInDirectory(valid, listing);
  CleanCacheInternal();
  if (!records_.empty()) LOG(1) << "cache dir: " << setting_.dir << " has " << records_.size() << " caches";
}

void FileCacherMananger::CleanupInvalidFilesInDirectory(const std::set<std::string>& valid,
                                                        const std::vector<std::string>& listing) {
  for (const std::string& name : listing) {
    if (valid.count(name)) continue;
    const std::string path = brenk::AppendPath(setting_.dir, name);
    if (brenk::StringEndsWith(name, ".json")) LOG(1) << "delete invalid json: " << path;
    if (!brenk::DeletePath(path, false)) LOG(3) << "!!!!! failed delete untracked file: " << path;
  }
}

void FileCacherMananger::CleanCacheInternal() {
  const int64_t limit = setting_.GetDirectorySizeLimit();
  const int64_t now = NowSeconds();
  int64_t total = 0;
  std::vector<FileCacheRecord> toDelete;
  std::vector<FileCacheRecord> candidates;
  for (const auto& entry : records_) {
    const FileCacheRecord& r = entry.second;
    total += SizeOf(r);
    if (InUse(r)) continue;
    const int64_t created = CreatedOf(r);
    const bool expired = setting_.category == DiskCacheSetting::kExtraInfoCache && created != 0 &&
                         now - created > kExtraInfoExpirySeconds;
    if (expired || r.marked)
      toDelete.push_back(r);
    else
      candidates.push_back(r);
  }
  for (const FileCacheRecord& r : toDelete) {
    const bool expired = !r.marked;
    EraseFileCacheFromDisk(r.uri, r.hashKey, r.resource);
    records_.erase(r.hashKey);
    resources_.erase(r.hashKey);
    LOG(1) << this << " delete cache(marked later), uri:" << UrlForLog(r.uri) << " hash: " << r.hashKey
           << " expired:" << (expired ? 1 : 0);
    total -= SizeOf(r);
  }
  if (limit <= 0 || total <= limit) return;
  const int64_t excess = total - limit;
  std::sort(candidates.begin(), candidates.end(),
            [](const FileCacheRecord& a, const FileCacheRecord& b) { return AccessOf(a) < AccessOf(b); });
  int64_t freed = 0;
  for (const FileCacheRecord& r : candidates) {
    if (freed >= excess) break;
    auto it = records_.find(r.hashKey);
    if (it != records_.end() && InUse(it->second)) continue;
    EraseFileCacheFromDisk(r.uri, r.hashKey, r.resource);
    records_.erase(r.hashKey);
    resources_.erase(r.hashKey);
    LOG(1) << this << " delete one item, free storage size: " << SizeOf(r) << " uri:" << UrlForLog(r.uri);
    freed += SizeOf(r);
  }
  if (freed < excess)
    LOG(2) << this << " can't clean cache now, all item are in use, clean hint size: " << limit
           << ", current cache size: " << total - freed << ", delta: " << excess - freed;
}

void FileCacherMananger::EraseFileCacheFromDisk(const std::string& url, const std::string& hashKey,
                                                const std::shared_ptr<CacheUniqueResource>& resource) {
  std::unique_lock<std::mutex> lock;
  if (resource) lock = std::unique_lock<std::mutex>(resource->mutex);
  const std::string metaPath = brenk::AppendPath(setting_.dir, hashKey + ".json");
  if (!brenk::IsFile(metaPath)) {
    brenk::DeletePath(metaPath, false);
    return;
  }
  LOG(1) << this << " remove cache, uri: " << UrlForLog(url) << " json: " << metaPath;
  auto cache = MetaPersistentUtil::Load(metaPath);
  if (!SimpleCacheDeleteFile(metaPath)) LOG(3) << "!!!!! failed to delete json file: " << metaPath;
  if (!cache) return;
  for (int32_t index : cache->GetSliceIndexListOnDisk()) {
    const std::string slicePath = brenk::AppendPath(setting_.dir, SliceFileName(hashKey, index));
    if (!SimpleCacheDeleteFile(slicePath)) LOG(3) << "!!!!! failed delete cache, slicePath: " << slicePath;
  }
}

std::shared_ptr<CacheUniqueResource> FileCacherMananger::GetUniqueResource(const std::string& url,
                                                                           const std::string& hashKey) {
  auto& resource = resources_[hashKey];
  if (!resource) {
    resource = std::make_shared<CacheUniqueResource>();
    resource->setting = setting_;
    resource->uri = url;
    resource->hashKey = hashKey;
  }
  return resource;
}

void FileCacherMananger::EnterRecord(const std::string& url, const std::shared_ptr<CacheUniqueResource>& resource,
                                     const std::shared_ptr<FileCacher>& cacher) {
  FileCacheRecord record;
  record.uri = url;
  record.resource = resource;
  record.hashKey = resource->hashKey;
  record.cacher = cacher;
  record.metaInfo = cacher->metaInfo();
  records_[resource->hashKey] = record;
}

std::shared_ptr<FileCacher> FileCacherMananger::GetCacheInternal(const std::string& url, const std::string& hashKey) {
  auto resource = GetUniqueResource(url, hashKey);
  if (resource->hashKey.empty()) resource->hashKey = GenerateMD5HashKey(resource->uri);
  auto it = records_.find(hashKey);
  if (it != records_.end()) {
    it->second.marked = false;
    if (it->second.metaInfo) {
      if (auto live = it->second.cacher.lock()) return live;
    }
  }
  auto cacher = FileCacher::OpenExist(resource);
  if (!cacher) return nullptr;
  EnterRecord(url, resource, cacher);
  return cacher;
}

std::string FileCacherMananger::SupportedBaseUrl(const std::string& url) {
  brenk::Uri uri(url);
  if (uri.Scheme() != "http" && uri.Scheme() != "https") {
    LOG(2) << "disk cache not support url:" << UrlForLog(url);
    return std::string();
  }
  return uri.BaseUrl();
}

std::shared_ptr<FileCacher> FileCacherMananger::GetCache(const std::string& url) {
  if (!CreateDiretoryIfNotExist(setting_.dir)) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string base = SupportedBaseUrl(url);
  if (base.empty()) return nullptr;
  return GetCacheInternal(base, GenerateMD5HashKey(base));
}

std::shared_ptr<FileCacher> FileCacherMananger::GetOrCreateCache(const std::string& url, FileCacheCreateParam param) {
  if (!CreateDiretoryIfNotExist(setting_.dir)) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string base = SupportedBaseUrl(url);
  if (base.empty()) return nullptr;
  const std::string hashKey = GenerateMD5HashKey(base);
  if (auto existing = GetCacheInternal(base, hashKey)) return existing;
  auto resource = GetUniqueResource(base, hashKey);
  auto cacher = FileCacher::OpenOrCreate(resource, param);
  if (cacher) EnterRecord(base, resource, cacher);
  return cacher;
}

void FileCacherMananger::RemoveCache(const std::string& url, bool deleteLater) {
  const std::string base = brenk::Uri(url).BaseUrl();
  const std::string hashKey = GenerateMD5HashKey(base);
  std::unique_lock<std::mutex> lock(mutex_);
  auto it = records_.find(hashKey);
  if (it == records_.end()) {
    if (deleteLater) {
      FileCacheRecord record;
      record.uri = base;
      record.hashKey = hashKey;
      record.marked = true;
      records_[hashKey] = record;
      return;
    }
    lock.unlock();
    EraseFileCacheFromDisk(base, hashKey, nullptr);
    return;
  }
  const bool alive = InUse(it->second);
  if (deleteLater || alive) {
    if (alive)
      LOG(1) << "should delete later as other cacher still holds it. uri: " << UrlForLog(base) << " hash:" << hashKey;
    it->second.marked = true;
    return;
  }
  auto resource = it->second.resource;
  records_.erase(it);
  resources_.erase(hashKey);
  lock.unlock();
  EraseFileCacheFromDisk(base, hashKey, resource);
}

}  // namespace zor
