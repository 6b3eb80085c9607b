// Cached byte ranges of a disk cache and the record that describes the cached source.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zor {

constexpr int32_t kFileCacherVersion = 7;

struct SimpleEntry {
  int64_t offset = 0;
  int64_t dataSize = 0;
};

// Blocks sorted by offset; after WriteData no two overlap or touch.
class SimpleEntryList {
 public:
  // Appends as is (for lists stored sorted and merged).
  void PushBack(const SimpleEntry& entry);
  void WriteData(int64_t offset, int64_t dataSize);
  // Whether the offset is cached; inOutSize is cut to the cached bytes from it (0 when not).
  bool ReadData(int64_t offset, int64_t& inOutSize) const;
  void Rebuild();
  const SimpleEntry& Get(int32_t index) const;
  size_t Size() const { return entries_.size(); }

 private:
  std::vector<SimpleEntry> entries_;
};

struct BasicMetaInfo {
  BasicMetaInfo(const std::string& uri, int64_t filesize, int32_t seekable, const std::string& hashKey);
  std::string GetSimpleDescribe() const;

  std::string uri;
  std::string hashKey;
  int64_t sliceFileSize;
  std::atomic<int64_t> filesize;
  std::atomic<int32_t> seekable;
  int64_t diskSpaceSize = 0;
  int64_t createTime = 0;
  int64_t lastAccessTime = 0;
};

int64_t NowSeconds();

}  // namespace zor
