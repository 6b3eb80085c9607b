// Sequences of fixed-size sensor items: in memory, or read on demand from a
// byte range of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "BufferRef.h"

namespace zor {
class IOSource;
}

namespace kovrender {

class RawDataBufferBase {
 public:
  // (first item of the batch, item count, stop flag)
  using ConsumeFunc = std::function<void(const uint8_t*, size_t, bool&)>;

  virtual ~RawDataBufferBase() = default;
  virtual bool Read(void* dst, size_t index) = 0;
  virtual bool ReadBatch(size_t start, size_t count, void* dst) = 0;
  virtual bool Consume(size_t batch, const ConsumeFunc& fn) { return ConsumeClear(batch, fn, true); }
  virtual bool ConsumeClear(size_t batch, const ConsumeFunc& fn, bool clear) = 0;
  virtual bool LastItem(void* dst) {
    size_t n = Count();
    return n > 0 && Read(dst, n - 1);
  }
  virtual bool SetStartOffset(size_t itemByteOffset) = 0;
  virtual bool SeekToIndex(size_t index) = 0;
  virtual size_t CurrentIndex() const = 0;
  virtual size_t Count() const = 0;
  virtual void InterruptIO() const = 0;
  virtual bool IsStream() const = 0;
  virtual size_t ElementSize() = 0;
};

class RawDataMemBuffer : public RawDataBufferBase {
 public:
  RawDataMemBuffer(brenk::WritableBufferRef&& buffer, size_t elementSize, size_t startIndex = 0);

  bool Read(void* dst, size_t index) override;
  bool ReadBatch(size_t start, size_t count, void* dst) override;
  bool ConsumeClear(size_t batch, const ConsumeFunc& fn, bool clear) override;
  bool SetStartOffset(size_t) override { return false; }
  bool SeekToIndex(size_t index) override;
  size_t CurrentIndex() const override { return currentIndex_; }
  size_t Count() const override;
  void InterruptIO() const override {}
  bool IsStream() const override { return false; }
  size_t ElementSize() override { return elementSize_; }

  const uint8_t* Data() const { return buffer_.Data(); }

 private:
  brenk::WritableBufferRef buffer_;
  size_t elementSize_;
  size_t currentIndex_;
};

class RawDataFileBuffer : public RawDataBufferBase {
 public:
  // Items are the bytes [startOffset, endOffset) of the file or URL; nothing
  // is opened before the first access.
  RawDataFileBuffer(const std::string& path, uint64_t startOffset, uint64_t endOffset, size_t elementSize,
                    const std::string& cacheDirectory);

  bool Read(void* dst, size_t index) override;
  bool ReadBatch(size_t start, size_t count, void* dst) override;
  bool ConsumeClear(size_t batch, const ConsumeFunc& fn, bool clear) override;
  bool SetStartOffset(size_t itemByteOffset) override;
  bool SeekToIndex(size_t index) override;
  size_t CurrentIndex() const override { return currentIndex_; }
  size_t Count() const override;
  void InterruptIO() const override;
  bool IsStream() const override { return true; }
  size_t ElementSize() override { return elementSize_; }

 private:
  bool Init();

  std::string path_;
  uint64_t startOffset_;
  uint64_t endOffset_;
  size_t elementSize_;
  size_t currentIndex_ = 0;
  std::shared_ptr<zor::IOSource> source_;
  // Guards source_ between its assignment and InterruptIO, which may run on
  // another thread.
  mutable std::mutex sourceMutex_;
  bool initialized_ = false;
  std::string cacheDirectory_;
};

}  // namespace kovrender
