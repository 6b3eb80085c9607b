// Byte source that answers size, seekability and reads from a source cache first,
// and puts what it had to read from the inner chain into that cache.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "av_toolbox/iosource/io_source.h"
#include "av_toolbox/iosource/io_source_param.h"
#include "av_toolbox/iosource/source_cache.h"

namespace zor {

class CachedSource2 : public IOSource {
 public:
  // cache must not be null, as it is used without a check; pass a disabled MemcacheProxy to read
  // without caching.
  CachedSource2(const IOSourceParam& param, std::shared_ptr<AbstractSourceCache> cache);
  ~CachedSource2() override;

  bool Seekable() override;
  bool Writable() override { return false; }
  int32_t Read(uint8_t* buffer, int32_t length) override;
  int32_t Write(const uint8_t*, int32_t) override { return AVERROR(ENOSYS); }
  int64_t Seek(int64_t offset, int32_t whence) override;
  void Interrupt() override;
  void Dispose() override {}
  IOSourceState GetIOSourceState() override { return IOSourceState(); }
  int64_t GetFileSize() override;
  // Exists from construction on, before any read.
  std::shared_ptr<IOSource> inner() const { return source_; }
  int32_t GetError() override { return error_.load(); }

 private:
  void SureInitBasicSourceInfo();

  IOSourceParam param_;
  std::string uri_;
  // 0 while unknown; a negative value is the error code of the size query.
  int64_t fileSize_ = 0;
  // -1 while unknown, 0 for no, above 0 for yes.
  int32_t seekable_ = -1;
  std::atomic<bool> interrupted_{false};
  // Where the next read starts. Seek changes only this and whence_ and leaves the source alone.
  int64_t position_ = 0;
  int32_t whence_ = 0;
  // Where the inner source stands; brought in line with position_ only when a read needs the
  // source.
  int64_t sourcePosition_ = 0;
  int32_t sourceWhence_ = 0;
  std::shared_ptr<IOSource> source_;
  // Guards size, positions and source reads. Interrupt and GetError work without it.
  std::mutex mutex_;
  bool readPartial_;
  std::atomic<int32_t> error_{0};
  // Cleared by the first size comparison, so that it is made at most once.
  bool checkFileSize_ = true;
  std::shared_ptr<AbstractSourceCache> cache_;
};

// Switchable front of a format-probe cache: reads and writes pass only while enabled.
class MemcacheProxy : public AbstractSourceCache {
 public:
  MemcacheProxy(std::shared_ptr<AbstractSourceCache> cache, bool enabled)
      : cache_(std::move(cache)), enabled_(enabled) {}

  int ReadData(int64_t offset, ByteSpan dst, size_t* nread) override;
  int WriteData(int64_t offset, ByteSpan src) override;
  // Source info and errors pass through even after Disable; only data is held back.
  void SetSourceInfo(BasicSourceInfo info) override { cache_->SetSourceInfo(info); }
  void GetSourceInfo(BasicSourceInfo* info) override { cache_->GetSourceInfo(info); }
  bool IsEnabled() override { return enabled_.load(); }
  void SetSourceError(int error) override { cache_->SetSourceError(error); }
  // Permanent.
  void Disable() { enabled_.exchange(false); }

 private:
  std::shared_ptr<AbstractSourceCache> cache_;
  std::atomic<bool> enabled_;
};

}  // namespace zor
