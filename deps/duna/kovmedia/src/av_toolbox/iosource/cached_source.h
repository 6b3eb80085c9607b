// Byte source that serves reads from the disk slice cache of its URL and fills it from an inner chain.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "av_toolbox/iosource/file_cacher.h"
#include "av_toolbox/iosource/io_source.h"
#include "av_toolbox/iosource/io_source_param.h"

namespace zor {

class CachedSource : public IOSource {
 public:
  explicit CachedSource(const IOSourceParam& param);
  ~CachedSource() override;

  // Like Read; *cachedBytes (when given) gets how many bytes came from the cache, if any did.
  int32_t Read2(uint8_t* buffer, int32_t length, int64_t* cachedBytes);

  bool Seekable() override;
  bool Writable() override { return false; }
  int32_t Read(uint8_t* buffer, int32_t length) override { return Read2(buffer, length, nullptr); }
  int32_t Write(const uint8_t*, int32_t) override { return AVERROR(ENOSYS); }
  int64_t Seek(int64_t offset, int32_t whence) override;
  void Interrupt() override;
  void Dispose() override {}
  IOSourceState GetIOSourceState() override { return IOSourceState(); }
  int64_t GetFileSize() override;
  // The inner chain, null until a read or a size query needed it.
  std::shared_ptr<IOSource> inner() const { return Inner(); }
  int32_t GetError() override { return error_.load(); }

 private:
  void SureInitCache();
  void SureInitSource();
  std::shared_ptr<IOSource> Inner() const { return std::atomic_load(&source_); }

  DiskCacheSetting setting_;
  IOSourceParam param_;
  std::string url_;
  int64_t filesize_ = 0;
  int32_t seekable_ = -1;
  std::atomic<bool> interrupted_{false};
  int64_t pos_ = 0;
  int32_t whence_ = 0;
  int64_t srcPos_ = 0;
  int32_t srcWhence_ = 0;
  std::shared_ptr<IOSource> source_;
  std::shared_ptr<FileCacher> cacher_;
  std::mutex mutex_;
  bool checkSize_ = true;
  bool readPartial_;
  std::atomic<int32_t> error_{0};
  bool cacheInitDone_ = false;
};

}  // namespace zor
