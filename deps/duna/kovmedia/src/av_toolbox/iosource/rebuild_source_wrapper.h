// Byte source whose inner chain can be dropped (Dispose) and is rebuilt on demand at the
// position where reading stood.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "av_toolbox/iosource/io_source.h"
#include "av_toolbox/iosource/io_source_param.h"
#include "av_toolbox/iosource/source_cache.h"

namespace zor {

class RebuildSourceWrapper : public IOSource {
 public:
  RebuildSourceWrapper(const IOSourceParam& param, std::shared_ptr<AbstractSourceCache> cache);
  ~RebuildSourceWrapper() override;

  bool Seekable() override;
  bool Writable() override { return false; }
  int32_t Read(uint8_t* buffer, int32_t length) override;
  int32_t Write(const uint8_t*, int32_t) override { return AVERROR(EINVAL); }
  int64_t Seek(int64_t offset, int32_t whence) override;
  void Interrupt() override;
  void Dispose() override;
  IOSourceState GetIOSourceState() override;
  int64_t GetFileSize() override;
  // The current chain, null while unconnected.
  std::shared_ptr<IOSource> inner() {
    std::lock_guard<std::mutex> lock(sourceMutex_);
    return source_;
  }
  int32_t GetError() override;

 private:
  // With sourceMutex_ held.
  std::shared_ptr<IOSource> EnsureSourceConnected();
  std::shared_ptr<IOSource> Connected();

  std::string uri_;
  IOSourceParam param_;
  std::shared_ptr<AbstractSourceCache> cache_;
  int64_t seekPos_ = 0;
  int32_t seekWhence_ = 0;
  int64_t readSinceSeek_ = 0;
  std::atomic<int64_t> fileSize_{-1};
  std::atomic<bool> interrupted_{false};
  std::shared_ptr<IOSource> source_;
  std::weak_ptr<IOSource> disposing_;
  std::mutex sourceMutex_;
  std::mutex opMutex_;
};

}  // namespace zor
