/*
 * Keeps the gyro items of one or more segments and hands them out in segment order, in batches.
 * Overlaps between segments are cut once, in the multi-segment constructor, by moving the start
 * offset of the later buffer, so Consume and Size need no overlap check of their own. Entries in
 * the buffer list may be null: trimming, Size and InterruptIO skip them, while Consume fails on
 * them.
 */
#include "gyro_raw_data.h"

#include <limits>
#include <vector>

#include "llog.h"
#include "raw_items.h"

namespace kovrender {

FixGyroData::FixGyroData(zor::Stabilizer::GYROTYPE gyroType, double timeOffset,
                         std::shared_ptr<RawDataBufferBase> buffer)
    : GyroRawData(gyroType, timeOffset), buffers_{std::move(buffer)} {}

FixGyroData::FixGyroData(zor::Stabilizer::GYROTYPE gyroType, std::vector<double> timeOffsets,
                         std::vector<std::shared_ptr<RawDataBufferBase>> buffers)
    : GyroRawData(gyroType, std::move(timeOffsets)), buffers_(std::move(buffers)) {
  // The first buffer's type decides for the whole list; a null first buffer means no trimming.
  if (!buffers_.empty() && dynamic_cast<RawDataFileBuffer*>(buffers_[0].get())) TrimOverlaps();
}

void FixGyroData::TrimOverlaps() {
  int64_t lastKept = std::numeric_limits<int64_t>::min();
  bool haveLast = false;
  std::vector<uint8_t> item;
  for (const auto& buffer : buffers_) {
    if (!buffer) continue;
    size_t size = buffer->ElementSize();
    CHECK(size == kGyroItemSize || size == kRawGyroItemSize) << "buffer has invaild gyro item";
    item.resize(size);
    size_t n = buffer->Count();
    // First item newer than the previous segment's last one.
    size_t lo = 0, hi = n;
    // The binary search relies on ascending ItemI64 values within a segment. With lastKept 50 and
    // items 40, 50, 60, it tests 50, then 60, and ends at lo 2, so the segment starts at 60.
    if (haveLast) {
      while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (!buffer->Read(item.data(), mid)) {
          // A failed read sets lo to n, which skips SetStartOffset and leaves the segment whole.
          lo = n;
          break;
        }
        if (ItemI64(item.data()) > lastKept) hi = mid; else lo = mid + 1;
      }
      if (lo < n) buffer->SetStartOffset(lo * size);
    }
    if (buffer->LastItem(item.data())) {
      lastKept = ItemI64(item.data());
      haveLast = true;
    }
  }
}

bool FixGyroData::Consume(size_t batch, const ConsumeFunc& fn) {
  if (buffers_.empty()) return false;
  int call = 0;
  for (const auto& buffer : buffers_) {
    // Segments before the null one have already gone to fn by the time this returns false.
    if (!buffer) {
      LOG(3) << "buffer is empty, please check resolve sequence stabilizer is correct";
      return false;
    }
    bool ok = buffer->Consume(batch, [&](const uint8_t* items, size_t count, bool& stop) {
      // The counter runs on across buffers: if the first segment makes calls 0 and 1, the second
      // starts at 2.
      fn(items, count, call++, stop);
    });
    if (!ok) {
      LOG(3) << "input gyro data to stabilizer fail";
      return false;
    }
  }
  return true;
}

size_t FixGyroData::Size() const {
  size_t n = 0;
  for (const auto& buffer : buffers_) {
    if (buffer) n += buffer->Count();
  }
  return n;
}

void FixGyroData::InterruptIO() const {
  for (const auto& buffer : buffers_) {
    if (buffer) buffer->InterruptIO();
  }
}

bool FixGyroData::IsStream() const {
  for (const auto& buffer : buffers_) {
    if (buffer) return buffer->IsStream();
  }
  return false;
}

}  // namespace kovrender
