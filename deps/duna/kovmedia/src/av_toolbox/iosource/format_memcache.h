// In-memory cache of the bytes read while probing a remote file, with its binary file form.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "av_toolbox/iosource/source_cache.h"

namespace zor {

// Holds the cached ranges and source info of one URL. The read, write, source info and
// SerializeToMemory calls lock mutex_ themselves, and the mutex is not recursive, so none of them
// may be called while holding mutex().
class FormatMemcache : public AbstractSourceCache {
 public:
  FormatMemcache(const std::string& url, const std::string& hashKey);

  int ReadData(int64_t offset, ByteSpan dst, size_t* nread) override;
  int WriteData(int64_t offset, ByteSpan src) override;
  void SetSourceInfo(BasicSourceInfo info) override;
  void GetSourceInfo(BasicSourceInfo* info) override;
  bool IsEnabled() override { return false; }
  void SetSourceError(int error) override { sourceError_ = error; }

  std::string GetHashKey() const { return hashKey_; }
  std::string GetUrl() const { return url_; }
  int sourceError() const { return sourceError_; }
  // Read and cleared by the manager's writer under mutex().
  bool dirty() const { return dirty_; }
  void ClearDirty() { dirty_ = false; }
  std::mutex& mutex() { return mutex_; }

  static std::shared_ptr<FormatMemcache> CreateFromMemory(ByteSpan data);
  bool DeserializeFromMemory(ByteSpan data);
  std::shared_ptr<std::vector<uint8_t>> SerializeToMemory();
  std::string SerializeToJson();
  bool DeserializeJson(ByteSpan text);
  bool ParseJson(const nlohmann::json& json);
  void ShrinkBufferList();

 private:
  struct BufferEntry {
    std::vector<uint8_t> data;
    int64_t offset = 0;
  };

  // Declared before hashKey_, because the constructor may derive the key from the finished url_.
  std::string url_;
  std::string hashKey_;
  std::mutex mutex_;
  bool dirty_ = false;
  BasicSourceInfo sourceInfo_;
  std::vector<BufferEntry> bufferList_;
  // Sum of the bytes accepted by WriteData, overlaps included; merging does not lower it.
  int64_t totalSize_ = 0;
  // Atomic, so it can be set and read without mutex_.
  std::atomic<int32_t> sourceError_{0};
};

}  // namespace zor
