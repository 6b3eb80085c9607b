// Disk cache of one remote source: CRC-checked, memory-mapped slice files plus a meta file.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "MioFile.h"
#include "av_toolbox/iosource/io_source_param.h"
#include "av_toolbox/iosource/slice_map.h"

namespace zor {

constexpr int32_t kFileCacherErrorMio = -12101;
constexpr int32_t kFileCacherErrorJson = -12102;
constexpr int32_t kFileCacherErrorReachCacheLimit = -12104;
constexpr int32_t kFileCacherErrorInvalidArg = -12105;
constexpr int32_t kFileCacherErrorEOF = -12106;
constexpr int32_t kFileCacherErrorCRCMisMatch = -12107;
// A slice file shorter than its record (cut on disk or under a live cache).
constexpr int32_t kFileCacherErrorSliceShort = -12108;

struct FileCacheCreateParam {
  int64_t filesize = 0;
  int32_t seekable = -1;
};

// Shared by every user of one cache; `mutex` guards all disk work on its files.
struct CacheUniqueResource {
  DiskCacheSetting setting;
  std::string uri;
  std::string hashKey;
  std::mutex mutex;
};

// Slice file name of a cache: hash key, "_", index.
std::string SliceFileName(const std::string& hashKey, int32_t index);

class SliceFile {
 public:
  SliceFile(const DiskCacheSetting& setting, const std::string& hashKey, int64_t sliceFileSize,
            std::shared_ptr<SimpleEntryList> entryList, int32_t index);
  int32_t InitIfNeeded();
  int32_t ReadData(int64_t offset, uint8_t* dst, int64_t& inOutSize);
  int32_t WriteData(int64_t offset, const uint8_t* src, int64_t size);
  int32_t Sync();
  int32_t index() const { return index_; }
  // Holds writes not yet synced.
  bool dirty() const { return dirty_; }

 private:
  uint64_t Checksum() const;
  // Drops the mapping once the file no longer covers it.
  int32_t CheckCovered();

  DiskCacheSetting setting_;
  std::string path_;
  std::string hashKey_;
  int64_t dataSize_;
  int64_t fileSize_;
  int32_t index_;
  std::shared_ptr<SimpleEntryList> entryList_;
  std::shared_ptr<brenk::MioFile> file_;
  int32_t error_ = 0;
  bool dirty_ = false;
};

class FileCacher {
 public:
  static std::shared_ptr<FileCacher> OpenExist(const std::shared_ptr<CacheUniqueResource>& resource);
  static std::shared_ptr<FileCacher> OpenOrCreate(const std::shared_ptr<CacheUniqueResource>& resource,
                                                  const FileCacheCreateParam& param);

  FileCacher(std::shared_ptr<CacheUniqueResource> resource, std::shared_ptr<SimpleSliceCache> cache);
  ~FileCacher();

  // Copies the cached run that starts at offset; *inOutSize becomes its length (0 on a miss).
  // With a non-zero result nothing was delivered.
  int32_t ReadData(int64_t offset, uint8_t* buffer, int64_t* inOutSize);
  // Stores the bytes, clipped at the source's size.
  int32_t WriteData(int64_t offset, const uint8_t* buffer, int64_t size);
  int32_t ReadDataWithLock(int64_t offset, uint8_t* buffer, int64_t* inOutSize);
  int32_t WriteDataWithLock(int64_t offset, const uint8_t* buffer, int64_t size);

  // These run with the resource's mutex held.
  int32_t SyncCache();
  int32_t SyncMeta();
  int32_t CleanFromDisk();
  std::shared_ptr<SliceFile> GetSliceFile(int32_t index);
  std::shared_ptr<SliceFile> GetOrCreateSliceFile(int32_t index);
  int32_t RemoveSlice(int32_t index);

  const std::shared_ptr<BasicMetaInfo>& metaInfo() const { return metaInfo_; }

  FileCacher(const FileCacher&) = delete;
  FileCacher& operator=(const FileCacher&) = delete;

 private:
  int64_t DiskSize() const;
  void FollowUp(int32_t code, bool isRead);
  // Closes slice files opened for reading beyond the few kept open; unsynced ones stay.
  void TrimReadSlices();
  std::shared_ptr<SliceFile> MakeSliceFile(int32_t index, std::shared_ptr<SimpleEntryList> list);

  std::shared_ptr<CacheUniqueResource> resource_;
  int32_t lastError_ = 0;
  std::list<std::shared_ptr<SliceFile>> openSlices_;
  std::shared_ptr<SimpleSliceCache> sliceCache_;
  std::shared_ptr<BasicMetaInfo> metaInfo_;
  DiskCacheSetting setting_;
  std::string uri_;
  std::string hashKey_;
  std::string metaPath_;
  bool hasWritten_ = false;
  int32_t lastWrittenSlice_ = -1;
};

}  // namespace zor
