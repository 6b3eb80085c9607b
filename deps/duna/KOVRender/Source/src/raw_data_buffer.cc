/*
 * Implements the item sequences over a memory block and over a byte range of a file. Both bound
 * each access by Count() and hand out batches through ConsumeClear. The file variant opens its
 * source on first use through Init and tracks the read position in currentIndex_, so that
 * sequential reads need no seek. Its source pointer is shared with InterruptIO under a mutex,
 * while the reads themselves run without the lock.
 */
#include "raw_data_buffer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "av_toolbox/iosource/io_source_factory.h"
#include "extra_info_source.h"
#include "llog.h"

namespace kovrender {

// An element size of 0 becomes 1, since Count divides by it.
RawDataMemBuffer::RawDataMemBuffer(brenk::WritableBufferRef&& buffer, size_t elementSize, size_t startIndex)
    : buffer_(std::move(buffer)), elementSize_(elementSize ? elementSize : 1), currentIndex_(startIndex) {}

size_t RawDataMemBuffer::Count() const { return size_t(buffer_.Size()) / elementSize_; }

bool RawDataMemBuffer::Read(void* dst, size_t index) {
  if (index >= Count()) return false;
  std::memcpy(dst, buffer_.Data() + index * elementSize_, elementSize_);
  // The index stays on the item just read, whereas ReadBatch moves it past the batch.
  currentIndex_ = index;
  return true;
}

bool RawDataMemBuffer::ReadBatch(size_t start, size_t count, void* dst) {
  if (start > Count() || count > Count() - start) return false;
  if (count) std::memcpy(dst, buffer_.Data() + start * elementSize_, count * elementSize_);
  currentIndex_ = start + count;
  return true;
}

bool RawDataMemBuffer::SeekToIndex(size_t index) {
  if (index >= Count()) return false;
  currentIndex_ = index;
  return true;
}

bool RawDataMemBuffer::ConsumeClear(size_t batch, const ConsumeFunc& fn, bool clear) {
  size_t total = Count();
  if (batch == 0 || batch > total) batch = total;
  bool stop = false;
  for (size_t at = 0; at < total && !stop; at += batch) {
    // fn sees the buffer's own memory without a copy; after a clearing run that memory is freed,
    // so the pointer must not be kept.
    fn(buffer_.Data() + at * elementSize_, std::min(batch, total - at), stop);
  }
  if (clear) {
    currentIndex_ = 0;
    buffer_.Free();
  }
  return true;
}

RawDataFileBuffer::RawDataFileBuffer(const std::string& path, uint64_t startOffset, uint64_t endOffset,
                                     size_t elementSize, const std::string& cacheDirectory)
    : path_(path),
      startOffset_(startOffset),
      endOffset_(std::max(startOffset, endOffset)),
      elementSize_(elementSize ? elementSize : 1),
      cacheDirectory_(cacheDirectory) {}

size_t RawDataFileBuffer::Count() const { return size_t((endOffset_ - startOffset_) / elementSize_); }

bool RawDataFileBuffer::Init() {
  // SetStartOffset resets this flag but keeps source_, so a later Init only seeks and does not
  // open the file again. A failed seek is likewise retried on the next access.
  if (initialized_) return true;
  if (!source_) {
    std::shared_ptr<zor::IOSource> source =
        zor::IOSourceFactory::Create(CachedReadParam(path_, zor::kNetworkIdUnset, cacheDirectory_));
    // Only the assignment is locked, so InterruptIO does not wait while the source is being
    // created.
    std::lock_guard<std::mutex> lock(sourceMutex_);
    source_ = std::move(source);
  }
  if (source_->Seek(int64_t(startOffset_), SEEK_SET) != int64_t(startOffset_)) {
    LOG(3) << "failed seek to: " << startOffset_;
    return false;
  }
  currentIndex_ = 0;
  initialized_ = true;
  return true;
}

bool RawDataFileBuffer::SeekToIndex(size_t index) {
  if (!Init()) return false;
  if (index > Count()) return false;
  // After a failure currentIndex_ holds Count(), so an index of an existing item never matches
  // here and the source is positioned again.
  if (index == currentIndex_) return true;
  uint64_t position = startOffset_ + uint64_t(index) * elementSize_;
  if (position >= endOffset_) return false;
  if (source_->Seek(int64_t(position), SEEK_SET) != int64_t(position)) {
    currentIndex_ = Count();
    return false;
  }
  currentIndex_ = index;
  return true;
}

bool RawDataFileBuffer::Read(void* dst, size_t index) {
  if (index >= Count() || !SeekToIndex(index)) return false;
  if (ReadFully(*source_, static_cast<uint8_t*>(dst), int(elementSize_)) != 0) {
    currentIndex_ = Count();  // the read position is unknown now
    return false;
  }
  currentIndex_ += 1;
  return true;
}

bool RawDataFileBuffer::ReadBatch(size_t start, size_t count, void* dst) {
  if (start > Count() || count > Count() - start) return false;
  // An empty batch succeeds without opening the source.
  if (count == 0) return true;
  if (!SeekToIndex(start)) return false;
  uint64_t bytes = uint64_t(count) * elementSize_;
  // The length is passed on as an int, so larger batches are refused before the cast.
  if (bytes > uint64_t(INT32_MAX)) return false;
  if (ReadFully(*source_, static_cast<uint8_t*>(dst), int(bytes)) != 0) {
    currentIndex_ = Count();
    return false;
  }
  currentIndex_ += count;
  return true;
}

bool RawDataFileBuffer::ConsumeClear(size_t batch, const ConsumeFunc& fn, bool clear) {
  size_t total = Count();
  if (batch == 0 || batch > total) batch = total;
  // One buffer serves all batches, so the items passed to fn last only for that call.
  std::vector<uint8_t> items(batch * elementSize_);
  bool ok = true, stop = false;
  size_t given = 0;
  while (given < total && !stop) {
    size_t n = std::min(batch, total - given);
    if (!ReadBatch(given, n, items.data())) {
      ok = false;
      break;
    }
    fn(items.data(), n, stop);
    given += n;
  }
  if (clear) {
    currentIndex_ = 0;
    // Empties the range, so Count() is 0 afterwards, even when fn stopped early or a read failed.
    startOffset_ = endOffset_;
    return ok;
  }
  currentIndex_ -= std::min(currentIndex_, given);
  // With no items nothing may have been opened and source_ can be null; testing initialized_ first
  // avoids using it.
  if (initialized_ && source_->Seek(int64_t(startOffset_), SEEK_SET) != int64_t(startOffset_)) {
    LOG(3) << "failed seek to: " << startOffset_;
    return false;
  }
  currentIndex_ = 0;
  return ok;
}

// The offset counts from the present start, so calls add up, and it need not be a multiple of the
// element size. For bytes 100 to 160 and 16-byte items Count is 3; an offset of 24 moves the start
// to 124 and leaves 36 bytes, or 2 items.
bool RawDataFileBuffer::SetStartOffset(size_t itemByteOffset) {
  uint64_t start = startOffset_ + itemByteOffset;
  if (start > endOffset_) return false;
  startOffset_ = start;
  initialized_ = false;  // the next access seeks to the new first item
  currentIndex_ = 0;
  return true;
}

void RawDataFileBuffer::InterruptIO() const {
  std::shared_ptr<zor::IOSource> source;
  {
    std::lock_guard<std::mutex> lock(sourceMutex_);
    source = source_;
  }
  // The call is made outside the lock, and the local pointer keeps the source alive during it.
  if (source) source->Interrupt();
}

}  // namespace kovrender
