/*
 * Stores a source's bytes on disk as slice files of equal size, each ending in a checksum, next to
 * a JSON record of the valid ranges. A read or write takes the resource mutex, is split into
 * pieces by the slice map and passed to the open SliceFile objects. FollowUp then locks again and,
 * depending on the error, does nothing, saves the record or wipes the cache. Slices are synced
 * before the record is written, so the record does not run ahead of the checksums.
 */
#include "av_toolbox/iosource/file_cacher.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "FileUtil.h"
#include "av_toolbox/iosource/cache_meta_file.h"
#include "llog.h"

namespace zor {

namespace {
// A target, not a hard cap: one call can open more, and dirty slices stay open until they are
// synced.
constexpr size_t kMaxOpenSlices = 3;

// Writes to the shared resource, so the caller must hold its mutex. A key that is already set wins
// over the MD5 of the URI.
void FillHashKey(CacheUniqueResource& resource) {
  if (resource.hashKey.empty()) resource.hashKey = GenerateMD5HashKey(resource.uri);
}
}  // namespace

// Key "ab" and index 3 give "ab_3".
std::string SliceFileName(const std::string& hashKey, int32_t index) {
  return hashKey + StringPrintf("_%d", index);
}

// The checksum takes the end of the file, so valid offsets stop at dataSize_, not at fileSize_.
// The file is not opened here but by InitIfNeeded at first use.
SliceFile::SliceFile(const DiskCacheSetting& setting, const std::string& hashKey, int64_t sliceFileSize,
                     std::shared_ptr<SimpleEntryList> entryList, int32_t index)
    : setting_(setting),
      path_(brenk::AppendPath(setting.dir, SliceFileName(hashKey, index))),
      hashKey_(hashKey),
      dataSize_(sliceFileSize - kSliceFileCheckSumLength),
      fileSize_(sliceFileSize),
      index_(index),
      entryList_(std::move(entryList)) {
  CHECK(entryList_ != nullptr);
  // A file left from an earlier cache holds nothing this cache knows of.
  if (entryList_->Size() == 0 && brenk::IsFile(path_)) SimpleCacheDeleteFile(path_);
}

// Covers the whole data area, gaps between cached blocks included. Without a mapping zlib's crc32
// gets a null buffer and returns 0.
uint64_t SliceFile::Checksum() const {
  return uint64_t(crc32(0L, file_ ? file_->Data() : nullptr, uInt(dataSize_)));
}

// Run before an existing mapping is used again: on POSIX systems, touching a mapped page beyond
// the end of a file that has shrunk raises SIGBUS. The error sticks, so this object refuses all
// further work.
int32_t SliceFile::CheckCovered() {
  if (!file_ || file_->CheckCovered().ok()) return 0;
  LOG(3) << "slice shorter than its record, dropped. path: " << path_;
  file_.reset();
  return error_ = kFileCacherErrorSliceShort;
}

int32_t SliceFile::InitIfNeeded() {
  if (file_) return CheckCovered();
  uint64_t onDisk = 0;
  // The length has to be tested before Open, which is told to provide fileSize_ bytes. An empty
  // entry list skips the test, as no stored data depends on the file.
  if (entryList_->Size() > 0 && brenk::GetFileSize(path_, &onDisk) && int64_t(onDisk) != fileSize_) {
    LOG(3) << "slice of " << onDisk << " bytes instead of " << fileSize_ << ", dropped. path: " << path_;
    return error_ = kFileCacherErrorSliceShort;
  }
  // The blocks are allocated before the mapping: a full disk fails here.
  auto file = std::make_shared<brenk::MioFile>(path_, false, 0, 0);
  brenk::MError err = file->Open(fileSize_, brenk::MioFile::kOpenOrCreate);
  if (!err.ok()) {
    LOG(3) << "open failed, " << err.ToString() << " path: " << path_;
    return error_ = kFileCacherErrorMio;
  }
  err = file->Map();
  if (!err.ok()) {
    LOG(3) << "map failed, " << err.ToString() << " path: " << path_;
    return error_ = kFileCacherErrorMio;
  }
  // Only a slice with recorded blocks has a checksum to compare; a new one gets its first from
  // Sync.
  if (entryList_->Size() > 0) {
    uint64_t stored = 0;
    const uint8_t* tail = file->Data() + dataSize_;
    // Sync stores the low byte first, so this reads backwards: bytes 78 56 34 12 00 00 00 00 (hex)
    // give 0x12345678.
    for (int i = 7; i >= 0; --i) stored = (stored << 8) | tail[i];
    const uint64_t actual = uint64_t(crc32(0L, file->Data(), uInt(dataSize_)));
    if (stored != actual) {
      LOG(3) << "crc mismatch!! " << " path: " << path_;
      return error_ = kFileCacherErrorCRCMisMatch;
    }
  }
  // Assigned last, so a non-null file_ means that the mapping worked and the checksum matched.
  file_ = file;
  return 0;
}

int32_t SliceFile::ReadData(int64_t offset, uint8_t* dst, int64_t& inOutSize) {
  if (error_) return error_;
  if (offset < 0 || inOutSize < 0 || offset + inOutSize > dataSize_) {
    LOG(3) << "invalid arg. offset: " << offset << " size: " << inOutSize << " slice index: " << index_;
    return error_ = kFileCacherErrorInvalidArg;
  }
  // A miss is success with size 0 and does not open the file. On a hit inOutSize is cut at the end
  // of the block, so bytes from a gap are not copied.
  if (!entryList_->ReadData(offset, inOutSize)) {
    inOutSize = 0;
    return 0;
  }
  int32_t rc = InitIfNeeded();
  if (rc) return rc;
  memcpy(dst, file_->Data() + offset, size_t(inOutSize));
  return 0;
}

int32_t SliceFile::WriteData(int64_t offset, const uint8_t* src, int64_t size) {
  // The return value can be dropped because each failure inside also sets error_, which the next
  // line tests.
  InitIfNeeded();
  if (error_) return error_;
  if (offset < 0 || size < 0 || offset + size > dataSize_) {
    LOG(3) << "invalid arg. offset: " << offset << " size: " << size << " slice index: " << index_;
    return error_ = kFileCacherErrorInvalidArg;
  }
  entryList_->WriteData(offset, size);
  memcpy(file_->Data() + offset, src, size_t(size));
  // From here until Sync the checksum in the file no longer fits its data.
  dirty_ = true;
  return 0;
}

int32_t SliceFile::Sync() {
  if (error_) return error_;
  if (!dirty_) return 0;
  dirty_ = false;
  CHECK(file_ != nullptr);
  if (int32_t rc = CheckCovered()) return rc;
  // The checksum goes into the mapping before the flush, so one sync carries both data and
  // checksum.
  uint64_t crc = Checksum();
  uint8_t* tail = file_->Data() + dataSize_;
  for (int i = 0; i < 8; ++i) tail[i] = uint8_t(crc >> (8 * i));
  brenk::MError err = file_->Sync();
  if (!err.ok()) {
    LOG(3) << "sync failed, " << err.ToString() << " path: " << path_;
    return error_ = kFileCacherErrorMio;
  }
  return 0;
}

std::shared_ptr<FileCacher> FileCacher::OpenExist(const std::shared_ptr<CacheUniqueResource>& resource) {
  std::shared_ptr<SimpleSliceCache> cache;
  {
    std::lock_guard<std::mutex> lock(resource->mutex);
    FillHashKey(*resource);
    cache = MetaPersistentUtil::Deserialize(brenk::AppendPath(resource->setting.dir, resource->hashKey + ".json"));
  }
  return cache ? std::make_shared<FileCacher>(resource, cache) : nullptr;
}

std::shared_ptr<FileCacher> FileCacher::OpenOrCreate(const std::shared_ptr<CacheUniqueResource>& resource,
                                                     const FileCacheCreateParam& param) {
  // OpenExist locks the resource mutex itself, and std::mutex is not recursive, so this call must
  // stay outside the locked block below.
  if (auto existing = OpenExist(resource)) return existing;
  std::string hashKey;
  {
    std::lock_guard<std::mutex> lock(resource->mutex);
    FillHashKey(*resource);
    hashKey = resource->hashKey;
  }
  auto meta = std::make_shared<BasicMetaInfo>(resource->uri, param.filesize, param.seekable, hashKey);
  meta->createTime = NowSeconds();
  // Nothing is written yet; the record reaches the disk with the first SyncMeta, in the destructor
  // at the latest.
  return std::make_shared<FileCacher>(resource, std::make_shared<SimpleSliceCache>(meta));
}

FileCacher::FileCacher(std::shared_ptr<CacheUniqueResource> resource, std::shared_ptr<SimpleSliceCache> cache)
    : resource_(std::move(resource)), sliceCache_(std::move(cache)) {
  metaInfo_ = sliceCache_->metaInfo();
  setting_ = resource_->setting;
  uri_ = resource_->uri;
  hashKey_ = resource_->hashKey.empty() ? GenerateMD5HashKey(uri_) : resource_->hashKey;
  metaPath_ = brenk::AppendPath(setting_.dir, metaInfo_->hashKey + ".json");
}

// Syncs the slices, closes them and saves the record last. If a slice fails to sync, the record is
// not saved and the whole cache is removed. Without writes the record is still saved, which renews
// lastAccessTime.
FileCacher::~FileCacher() {
  std::lock_guard<std::mutex> lock(resource_->mutex);
  bool clean = false;
  if (hasWritten_) {
    for (auto& slice : openSlices_) {
      int32_t rc = slice->Sync();
      if (rc) {
        lastError_ = rc;
        clean = true;
        break;
      }
    }
  }
  openSlices_.clear();
  if (clean || SyncMeta() != 0) CleanFromDisk();
}

int64_t FileCacher::DiskSize() const {
  // Each slice counts with its full length, however few of its bytes are cached.
  return (sliceCache_->sliceDataSize() + kSliceFileCheckSumLength) * int64_t(sliceCache_->SliceCount());
}

std::shared_ptr<SliceFile> FileCacher::MakeSliceFile(int32_t index, std::shared_ptr<SimpleEntryList> list) {
  auto slice = std::make_shared<SliceFile>(setting_, metaInfo_->hashKey, metaInfo_->sliceFileSize, list, index);
  // Appending keeps the list in order of opening, which is the order in which slices are closed
  // later.
  openSlices_.push_back(slice);
  return slice;
}

// Returns null for a slice with no entry list, so reading does not create slices.
std::shared_ptr<SliceFile> FileCacher::GetSliceFile(int32_t index) {
  for (auto& slice : openSlices_)
    if (slice->index() == index) return slice;
  auto list = sliceCache_->FindSliceEntryList(index);
  return list ? MakeSliceFile(index, list) : nullptr;
}

std::shared_ptr<SliceFile> FileCacher::GetOrCreateSliceFile(int32_t index) {
  for (auto& slice : openSlices_)
    if (slice->index() == index) return slice;
  return MakeSliceFile(index, sliceCache_->GetOrCreateSliceEntryList(index));
}

// Drops one slice from the open list, the disk and the map, so that the other slices stay usable.
// The caller holds the resource mutex.
int32_t FileCacher::RemoveSlice(int32_t index) {
  LOG(1) << "remove slice: " << index << " uri:" << UrlForLog(uri_);
  auto it = std::find_if(openSlices_.begin(), openSlices_.end(),
                         [&](const std::shared_ptr<SliceFile>& s) { return s->index() == index; });
  if (it != openSlices_.end()) openSlices_.erase(it);
  SimpleCacheDeleteFile(brenk::AppendPath(setting_.dir, SliceFileName(metaInfo_->hashKey, index)));
  sliceCache_->EraseSlice(index);
  return 0;
}

int32_t FileCacher::ReadDataWithLock(int64_t offset, uint8_t* buffer, int64_t* inOutSize) {
  std::lock_guard<std::mutex> lock(resource_->mutex);
  CHECK(inOutSize != nullptr);
  if (lastError_) return lastError_;
  const int64_t filesize = metaInfo_->filesize.load();
  if (offset < 0 || *inOutSize < 0) {
    LOG(3) << "invalid arg. offset: " << offset << " size: " << *inOutSize << " filesize: " << filesize;
    return kFileCacherErrorInvalidArg;
  }
  if (*inOutSize == 0) {
    LOG(2) << "write data size 0";
    return 0;
  }
  if (offset >= filesize) {
    LOG(3) << "invalid offset: " << offset << " filesize: " << filesize;
    return kFileCacherErrorEOF;
  }
  // With 1000 bytes in the file, a request for 300 at 900 is cut to 100.
  const int64_t want = std::min(*inOutSize, filesize - offset);
  *inOutSize = 0;
  // The caller's count stays 0 until the loop ends well, so an error in a later piece reports no
  // bytes even if earlier pieces were copied.
  int64_t total = 0;
  for (const SlicePiece& piece : sliceCache_->MapOriginalOffsetToSlice(offset, want)) {
    auto slice = GetSliceFile(piece.sliceIndex);
    if (!slice) break;
    int64_t got = piece.size;
    int32_t rc = slice->ReadData(piece.offsetInSlice, buffer + total, got);
    if (rc) {
      RemoveSlice(piece.sliceIndex);
      return rc;
    }
    total += got;
    // The result must be one unbroken run: if a piece of 100 bytes yields 60, reading on would put
    // later bytes in the wrong place.
    if (got < piece.size) break;
  }
  *inOutSize = total;
  TrimReadSlices();
  return 0;
}

// Closes the longest-open slices first but skips dirty ones, whose checksum is still to be
// written. With five open and the first one dirty, the second and third are closed.
void FileCacher::TrimReadSlices() {
  for (auto it = openSlices_.begin(); openSlices_.size() > kMaxOpenSlices && it != openSlices_.end();)
    it = (*it)->dirty() ? std::next(it) : openSlices_.erase(it);
}

int32_t FileCacher::WriteDataWithLock(int64_t offset, const uint8_t* buffer, int64_t size) {
  std::lock_guard<std::mutex> lock(resource_->mutex);
  if (lastError_) return lastError_;
  const int64_t filesize = metaInfo_->filesize.load();
  if (offset < 0 || size < 0 || offset > filesize) {
    LOG(3) << "invalid arg. offset: " << offset << " size: " << size << " filesize: " << filesize;
    return lastError_ = kFileCacherErrorInvalidArg;
  }
  if (size == 0) {
    LOG(2) << "write data size 0";
    return 0;
  }
  const std::vector<SlicePiece> pieces = sliceCache_->MapOriginalOffsetToSlice(offset, size);
  // At the limit only writes that need a new slice are refused; existing slices can still be
  // filled. All pieces are tested before the first is written, so a refusal changes nothing. A
  // limit of 0 or less means none.
  const int64_t limit = setting_.GetSingleFileSizeLimit();
  if (limit > 0 && DiskSize() >= limit)
    for (const SlicePiece& piece : pieces)
      if (!sliceCache_->FindSliceEntryList(piece.sliceIndex)) return kFileCacherErrorReachCacheLimit;
  int64_t written = 0;
  for (const SlicePiece& piece : pieces) {
    hasWritten_ = true;
    auto slice = GetOrCreateSliceFile(piece.sliceIndex);
    int32_t rc = slice->WriteData(piece.offsetInSlice, buffer + written, piece.size);
    if (rc) {
      RemoveSlice(piece.sliceIndex);
      return rc;
    }
    written += piece.size;
  }
  if (pieces.empty()) return 0;
  const int32_t last = pieces.back().sliceIndex;
  // A sync happens when writing moves to another slice or too many are open. Repeated writes into
  // slice 4 return early, and the first write ending in slice 5 syncs all open slices.
  if (last != lastWrittenSlice_) {
    lastWrittenSlice_ = last;
  } else if (openSlices_.size() <= kMaxOpenSlices) {
    return 0;
  }
  // Must come before slices are popped, so that none is closed while dirty.
  int32_t rc = SyncCache();
  if (rc) return rc;
  while (openSlices_.size() > kMaxOpenSlices) openSlices_.pop_front();
  return 0;
}

// Call this after the locked part has returned, since it takes the same mutex. End of file and a
// reached limit are normal results and need no action. For a checksum or length error the bad
// slice is already removed, so saving the record is enough; other errors wipe the cache.
void FileCacher::FollowUp(int32_t code, bool isRead) {
  if (code == 0) return;
  if (isRead && code == kFileCacherErrorEOF) return;
  if (!isRead && code == kFileCacherErrorReachCacheLimit) return;
  std::lock_guard<std::mutex> lock(resource_->mutex);
  if (code == kFileCacherErrorCRCMisMatch || code == kFileCacherErrorSliceShort)
    SyncMeta();
  else
    CleanFromDisk();
}

int32_t FileCacher::ReadData(int64_t offset, uint8_t* buffer, int64_t* inOutSize) {
  int32_t rc = ReadDataWithLock(offset, buffer, inOutSize);
  FollowUp(rc, true);
  return rc;
}

int32_t FileCacher::WriteData(int64_t offset, const uint8_t* buffer, int64_t size) {
  int32_t rc = WriteDataWithLock(offset, buffer, size);
  FollowUp(rc, false);
  return rc;
}

int32_t FileCacher::SyncCache() {
  // Stops at the first failing slice, leaving the record on disk as it was.
  for (auto& slice : openSlices_) {
    int32_t rc = slice->Sync();
    if (rc) return lastError_ = rc;
  }
  return SyncMeta();
}

int32_t FileCacher::SyncMeta() {
  metaInfo_->diskSpaceSize = DiskSize();
  metaInfo_->lastAccessTime = NowSeconds();
  // Serialize writes this list, so it has to be rebuilt from the slices first.
  sliceCache_->BuildOriginalList();
  if (!MetaPersistentUtil::Serialize(metaPath_, sliceCache_)) return lastError_ = kFileCacherErrorJson;
  return 0;
}

int32_t FileCacher::CleanFromDisk() {
  if (DiskSize() > 0) LOG(1) << "clean cache, " << " uri:" << UrlForLog(uri_) << " json:" << metaPath_;
  // Keeps the old map alive, because its slice indexes are needed for the deletions below.
  std::shared_ptr<SimpleSliceCache> old = sliceCache_;
  openSlices_.clear();
  hasWritten_ = false;
  lastWrittenSlice_ = -1;
  metaInfo_->diskSpaceSize = 0;
  // The new map is empty but shares metaInfo_, so size, URI and creation time survive the wipe.
  sliceCache_ = std::make_shared<SimpleSliceCache>(metaInfo_);
  // The record goes before the slices: if the process stops in between, what remains are slice
  // files without a record, which the SliceFile constructor deletes when their index is used
  // again.
  if (!SimpleCacheDeleteFile(metaPath_) && brenk::IsFile(metaPath_))
    LOG(3) << "!!!!! failed to delete json file: " << metaPath_;
  for (int32_t index : old->GetSliceIndexListOnDisk())
    SimpleCacheDeleteFile(brenk::AppendPath(setting_.dir, SliceFileName(hashKey_, index)));
  // Clearing the error lets this object start caching afresh after a wipe.
  lastError_ = 0;
  return 0;
}

}  // namespace zor
