// Typed item sequences, and the one that reads fixed-size items from a byte
// range of a file through the media library's buffered, cached source.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "av_toolbox/iosource/io_source_factory.h"
#include "extra_info_source.h"
#include "llog.h"

namespace kovrender {

// Index and count arguments are in items, not bytes. The consume function receives a pointer to a
// batch, its item count and a flag it can set to end the run.
template <typename T>
class RawDataBuffer {
 public:
  using ConsumeFunc = std::function<void(const T*, size_t, bool&)>;

  virtual ~RawDataBuffer() = default;
  virtual bool Read(T* item, size_t index) = 0;
  virtual bool ReadBatch(size_t first, size_t count, std::vector<T>& items) = 0;
  // Consuming clears by default, so the sequence can be walked this way once; pass clear as false
  // to ConsumeClear to keep it.
  virtual bool Consume(size_t count, const ConsumeFunc& fn) { return ConsumeClear(count, fn, true); }
  virtual bool ConsumeClear(size_t count, const ConsumeFunc& fn, bool clear) = 0;
  virtual bool SeekToIndex(size_t index) = 0;
  virtual size_t CurrentIndex() const = 0;
  virtual size_t Count() const = 0;
  virtual void InterruptIO() = 0;
  virtual bool IsStream() const = 0;
};

// Keeps currentIndex_ equal to the item at the read position of source_, which lets consecutive
// reads go without a seek. After a failed seek or read the position is unknown, and currentIndex_
// is set to Count(), which no valid index equals, so the next access has to seek. T must be
// trivially copyable, as file bytes are read straight over it.
template <typename T>
class MemCachedFileBuffer : public RawDataBuffer<T> {
 public:
  using typename RawDataBuffer<T>::ConsumeFunc;

  // Opens and positions the source at once. An end before the start is raised to the start, giving
  // zero items where the unsigned subtraction in Count would wrap.
  MemCachedFileBuffer(const std::string& path, uint64_t startOffset, uint64_t endOffset,
                      const std::string& cacheDirectory)
      : startOffset_(startOffset), endOffset_(endOffset < startOffset ? startOffset : endOffset) {
    source_ = zor::IOSourceFactory::Create(CachedReadParam(path, zor::kNetworkIdUnset, cacheDirectory));
    if (source_->Seek(int64_t(startOffset_), SEEK_SET) != int64_t(startOffset_)) {
      LOG(3) << "failed seek to: " << startOffset_;
      failed_ = true;
    }
  }

  // A trailing partial item is not counted: 100 bytes of 16-byte items give 6.
  size_t Count() const override { return size_t((endOffset_ - startOffset_) / sizeof(T)); }
  size_t CurrentIndex() const override { return size_t(currentIndex_); }

  bool SeekToIndex(size_t index) override {
    if (failed_ || index >= Count()) return false;
    if (index == currentIndex_) return true;
    uint64_t position = startOffset_ + uint64_t(index) * sizeof(T);
    if (position >= endOffset_) return false;
    if (source_->Seek(int64_t(position), SEEK_SET) != int64_t(position)) {
      currentIndex_ = Count();
      return false;
    }
    currentIndex_ = index;
    return true;
  }

  bool Read(T* item, size_t index) override {
    if (failed_ || index >= Count() || !SeekToIndex(index)) return false;
    if (ReadFully(*source_, reinterpret_cast<uint8_t*>(item), int(sizeof(T))) != 0) {
      currentIndex_ = Count();
      return false;
    }
    currentIndex_ += 1;
    return true;
  }

  bool ReadBatch(size_t first, size_t count, std::vector<T>& items) override {
    // Comparing with the remainder avoids an overflow of first + count. With 10 items, first 8 and
    // count 3, the test is 3 > 2 and the batch is refused.
    if (failed_ || first > Count() || count > Count() - first) return false;
    items.assign(count, T{});
    if (count == 0) return true;
    if (!SeekToIndex(first)) return false;
    // ReadFully takes its length as an int; for 16-byte items this allows at most 134217727 in a
    // batch.
    if (uint64_t(count) * sizeof(T) > uint64_t(INT32_MAX)) return false;
    if (ReadFully(*source_, reinterpret_cast<uint8_t*>(items.data()), int(count * sizeof(T))) != 0) {
      currentIndex_ = Count();
      return false;
    }
    currentIndex_ += count;
    return true;
  }

  // Walks from item 0 whatever the current index is. Ten items with maxChunk 4 arrive as 4, 4 and
  // 2; a maxChunk of 0 or above 10 gives one call with all ten. With no items fn is not called and
  // the result is true.
  bool ConsumeClear(size_t maxChunk, const ConsumeFunc& fn, bool clear) override {
    size_t total = Count();
    size_t chunk = (maxChunk == 0 || maxChunk > total) ? total : maxChunk;
    size_t position = 0;
    bool result = true;
    std::vector<T> items;
    while (position < total) {
      size_t n = std::min(chunk, total - position);
      if (!ReadBatch(position, n, items)) {
        result = false;
        break;
      }
      bool stop = false;
      // The vector is refilled for the next chunk, so fn must copy whatever it wants to keep.
      fn(items.data(), n, stop);
      position += n;
      if (stop) break;
    }
    // Clearing also happens after a stop or a failed read. It empties the byte range, so Count()
    // is 0 from then on and the unread items are gone too.
    if (clear) {
      currentIndex_ = 0;
      startOffset_ = endOffset_;
      return result;
    }
    currentIndex_ -= std::min<uint64_t>(currentIndex_, position);
    // The source itself has to be rewound: with currentIndex_ at 0, SeekToIndex(0) returns without
    // seeking.
    if (source_->Seek(int64_t(startOffset_), SEEK_SET) != int64_t(startOffset_)) {
      LOG(3) << "failed seek to: " << startOffset_;
      failed_ = true;
    } else {
      currentIndex_ = 0;
    }
    return result;
  }

  void InterruptIO() override {
    std::shared_ptr<zor::IOSource> source = source_;
    if (source) source->Interrupt();
  }

  bool IsStream() const override { return true; }

 private:
  uint64_t startOffset_;
  uint64_t endOffset_;
  uint64_t currentIndex_ = 0;
  std::shared_ptr<zor::IOSource> source_;
  // Set when a seek to the range start fails, and not reset; reads and seeks then return false. A
  // failed read or a failed seek to an item does not set it.
  bool failed_ = false;
};

}  // namespace kovrender
