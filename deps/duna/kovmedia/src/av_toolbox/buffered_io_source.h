// Read-ahead source: a reader thread fills a ring buffer ahead of the consumer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "av_toolbox/circle_buffer.h"
#include "av_toolbox/iosource/io_source.h"

namespace zor {

// Wraps an IOSource for one consumer, as there is a single read position and a single pending
// seek. The object owns the thread, and destroying it interrupts the inner source and joins.
class BufferedIOSource : public IOSource {
 public:
  BufferedIOSource(const std::shared_ptr<IOSource>& source, int32_t bufferSize, int32_t backReadSize,
                   bool readPartial);
  ~BufferedIOSource() override;

  bool Seekable() override;
  bool Writable() override { return false; }
  int32_t Read(uint8_t* buffer, int32_t length) override;
  int32_t Write(const uint8_t*, int32_t) override { return AVERROR(EINVAL); }
  int64_t Seek(int64_t offset, int32_t whence) override;
  void Interrupt() override;
  void Dispose() override {}
  IOSourceState GetIOSourceState() override;
  int64_t GetFileSize() override;
  int32_t GetError() override;

  const std::shared_ptr<IOSource>& inner() const { return source_; }

 private:
  void entry();
  int32_t ReadPartion(uint8_t* buffer, int32_t length);
  // Waits until the reader knows size and seekability; false when interrupted.
  bool WaitInfoReady(std::unique_lock<std::mutex>& lock);

  std::shared_ptr<IOSource> source_;
  int32_t bufferSize_;
  int32_t backReadSize_;
  // When true, Read returns after the first piece it gets; when false, it goes on until the length
  // is reached or the data ends.
  bool readPartial_;
  std::shared_ptr<CircleBuffer> buffer_;
  bool eof_ = false;
  std::thread thread_;
  // Never held during a call into the inner source, so a slow read there doesn't block the other
  // methods.
  std::mutex mutex_;
  std::condition_variable cond_;
  bool interrupted_ = false;
  // Zero or a negative FFmpeg code. Only a reader that is still running resets it, when it takes
  // up a seek.
  int32_t error_ = 0;
  // The consumer's offset in the file, not that of the inner source, which is usually ahead.
  int64_t pos_ = 0;
  std::atomic<int64_t> fileSize_{-1};
  bool seekable_ = false;
  bool infoReady_ = false;
  bool seekRequested_ = false;
  bool readerEnded_ = false;  // the reader thread has returned
  int64_t seekTarget_ = 0;
};

}  // namespace zor
